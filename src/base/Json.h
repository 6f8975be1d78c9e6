// JSON values that keep their keys in insertion order, so documents we write have the
// key order other programs and versions expect.
#pragma once

#include <nlohmann/json.hpp>

namespace pellora {

using Json = nlohmann::ordered_json;

// JSON values whose objects are std::maps (keys sorted): an insert or look-up costs a
// logarithm, not a scan. For large input from outside that is read, not written back.
using FastJson = nlohmann::json;

}  // namespace pellora
