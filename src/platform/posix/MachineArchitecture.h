// The name of this machine's processor architecture as the kernel reports it ("x86_64",
// "aarch64"), for texts that name it to the user. Any thread.
#pragma once

#include <string>

namespace pellora {

std::string machineArchitecture();

}  // namespace pellora
