// The PATH handed to the Engine's programs: the directories their scripts expect put in
// front of the inherited search path when it lacks them. Pure function; any thread.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

namespace pellora {

// Each of `directories`, in order, is put in front ("dir:" + the value so far) unless it is
// already a component of `inherited` (tested against the inherited components, not the
// value being built). An absent PATH counts as empty.
std::string searchPathWithDirectories(const std::optional<std::string>& inherited,
                                      std::initializer_list<const char*> directories);

}  // namespace pellora
