// The application's part in starting the browser engine: the command line it adds. No
// notifications and no push messaging. Main thread only; made by the runtime for its start.
#pragma once

#include "platform/BrowserEngine.h"

namespace pellora {

class RuntimeApp final : public BrowserEngineApp {
public:
    void onBeforeCommandLineProcessing(BrowserCommandLine& commandLine) override;
};

}  // namespace pellora
