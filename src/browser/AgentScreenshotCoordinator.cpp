/*
 * Captures a JPEG of the visible page through Page.captureScreenshot, at most twice. The first
 * capture uses quality 45. A result whose base64 exceeds the page's limit is captured once more at
 * quality 25, reusing the same call and its observer registration, and a second oversize result
 * finishes with agent_screenshot_too_large.
 */
#include "browser/AgentScreenshotCoordinator.h"

#include "browser/BrowserResponse.h"

namespace pellora {

namespace {

constexpr int kFirstQuality = 45;
constexpr int kRetryQuality = 25;
// A result message beyond this is refused unread.
constexpr std::size_t kMaxResultBytes = 1048576;
// The most base64 characters a screenshot may have for the page.
constexpr std::size_t kMaxBase64 = 470000;

}  // namespace

std::shared_ptr<AgentScreenshotCoordinator> AgentScreenshotCoordinator::start(std::weak_ptr<BrowserHost> browser,
                                                                              AgentCallCompletion completion) {
    auto call = std::make_shared<AgentScreenshotCoordinator>(std::move(browser), std::move(completion));
    call->capture();
    return call;
}

AgentScreenshotCoordinator::AgentScreenshotCoordinator(std::weak_ptr<BrowserHost> browser,
                                                       AgentCallCompletion completion)
    : AgentDevToolsCall(std::move(browser), std::move(completion)), quality_(kFirstQuality) {}

void AgentScreenshotCoordinator::capture() {
    // With captureBeyondViewport false the image covers only the viewport.
    const Json params{
        {"format", "jpeg"}, {"quality", quality_}, {"captureBeyondViewport", false}, {"fromSurface", true}};
    if (!send("Page.captureScreenshot", params)) finish(browserFailure("agent_screenshot_unavailable"));
}

void AgentScreenshotCoordinator::onResult(bool success, const std::string& result) {
    if (!success || result.size() > kMaxResultBytes) return finish(browserFailure("agent_screenshot_unavailable"));
    const Json message = Json::parse(result, nullptr, false);
    // A parse result that is not an object counts as having no data, so malformed, missing,
    // non-string and empty data all end as agent_screenshot_unavailable.
    auto data = message.is_object() ? message.find("data") : message.end();
    if (data == message.end() || !data->is_string() || data->get_ref<const std::string&>().empty())
        return finish(browserFailure("agent_screenshot_unavailable"));
    const auto& base64 = data->get_ref<const std::string&>();
    if (base64.size() <= kMaxBase64) return finish(browserSuccess(Json{{"base64", base64}}));
    // Example: a 500000-character image at quality 45 sets the quality to 25 and captures again;
    // if that one is still over 470000 characters, the quality is no longer above 25 and the call
    // fails.
    if (quality_ > kRetryQuality) {
        quality_ = kRetryQuality;
        return capture();
    }
    finish(browserFailure("agent_screenshot_too_large"));
}

}  // namespace pellora
