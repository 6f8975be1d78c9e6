/*
 * Returns uname(2)'s machine field, or a fixed phrase when uname fails.
 */
#include "platform/posix/MachineArchitecture.h"

#include <sys/utsname.h>

namespace pellora {

std::string machineArchitecture() {
    utsname names{};
    if (::uname(&names) != 0) return "this computer's";
    return names.machine;
}

}  // namespace pellora
