// Standard base64 (with padding) of a byte string, as data URLs carry images. Pure; any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace pellora {

std::string base64Encode(std::string_view bytes);

}  // namespace pellora
