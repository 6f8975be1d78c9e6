// Release notes arrive as HTML; the update window shows them as plain text: tags go,
// block elements and <br> become line breaks, list items get a bullet, the common entities
// are decoded, and script and style contents are dropped. Nothing is ever executed or
// fetched. Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace pellora {

std::string releaseNotesPlainText(std::string_view html);

}  // namespace pellora
