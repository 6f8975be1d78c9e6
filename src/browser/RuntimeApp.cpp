/*
 * Adds engine switches that turn off notifications and push messaging and use a mock keychain.
 */
#include "browser/RuntimeApp.h"

namespace pellora {

void RuntimeApp::onBeforeCommandLineProcessing(BrowserCommandLine& commandLine) {
    commandLine.appendSwitch("disable-notifications");
    std::string features = commandLine.switchValue("disable-features");
    // Features that were already disabled are kept: "Foo" becomes
    // "Foo,PushMessaging,NotificationTriggers".
    if (!features.empty()) features += ",";
    features += "PushMessaging,NotificationTriggers";
    commandLine.appendSwitchWithValue("disable-features", features);
    commandLine.appendSwitch("use-mock-keychain");
}

}  // namespace pellora
