/*
 * Carries out the delegate's lifecycle decisions. The controller is built once launching finishes.
 * A terminate request is allowed only after terminateConfirmed is set or while an update is ready;
 * otherwise it is cancelled and handed to the controller's quit flow, which later sets the flag
 * through confirmTermination and terminates again.
 */
#include "shell/AppDelegate.h"

namespace pellora {

AppDelegate::AppDelegate(Application& application, ControllerFactory makeController,
                         std::function<void()> shutdownBrowserRuntime)
    : application_(application),
      makeController_(std::move(makeController)),
      shutdownBrowserRuntime_(std::move(shutdownBrowserRuntime)) {}

void AppDelegate::applicationDidFinishLaunching() {
    application_.setActivationPolicy(ActivationPolicy::regular);
    shellController = makeController_();
    shellController->installMainMenu();
    // The flag is set before terminate(), so the terminate request this causes passes the first
    // check in applicationShouldTerminate and is not turned back into another quit flow.
    shellController->confirmTermination = [this] {
        terminateConfirmed = true;
        application_.terminate();
    };
    shellController->startShell();
}

bool AppDelegate::applicationShouldHandleReopen(bool) {
    if (shellController) shellController->showOrCreateWindow();
    return true;
}

TerminateReply AppDelegate::applicationShouldTerminate() {
    if (terminateConfirmed) return TerminateReply::terminateNow;
    // Before launching finishes there is no controller to run a quit flow, so the request is
    // refused outright.
    if (!shellController) return TerminateReply::terminateCancel;
    // The Engine was stopped for an update that is about to install and relaunch.
    if (shellController->updatePhase == UpdatePhase::ready) return TerminateReply::terminateNow;
    shellController->requestQuit();
    return TerminateReply::terminateCancel;
}

void AppDelegate::quitNow() {
    if (terminateConfirmed) return;
    if (shellController && shellController->updatePhase != UpdatePhase::ready) {
        shellController->quitWithoutAsking();
        return;
    }
    terminateConfirmed = true;
    application_.terminate();
}

void AppDelegate::applicationWillTerminate() {
    for (const auto& window : application_.windows()) window->close();
    if (shutdownBrowserRuntime_) shutdownBrowserRuntime_();
}

}  // namespace pellora
