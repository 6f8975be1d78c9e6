// Shows a file selected in the desktop's file manager: org.freedesktop.FileManager1
// ShowItems on the session bus, and where no file manager answers there, the containing
// folder opened with its default application. Both asynchronous. Main thread only; each
// reveal owns itself until it is done.
#pragma once

#include <string>

namespace pellora {

class FileManagerReveal {
public:
    static void start(const std::string& path);
};

}  // namespace pellora
