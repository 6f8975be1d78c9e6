// One web view factory for the whole test process: the bundle's web process extension, with
// the web data under a temporary directory. Made on first use, which needs a display.
#pragma once

#include <filesystem>

#include "integration/platform/TempHome.h"
#include "platform/linux/webkit/WebKitWebViewFactory.h"

namespace pellora::testing {

inline WebKitWebViewFactory& sharedWebViewFactory() {
    static TempDir data;
    static WebKitWebViewFactory factory({std::filesystem::path(PELLORA_BUNDLE_DIR) / "Contents/Frameworks/WebExtensions",
                                         data.path() / "data", data.path() / "cache"});
    return factory;
}

}  // namespace pellora::testing
