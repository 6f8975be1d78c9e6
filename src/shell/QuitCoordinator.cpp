/*
 * Runs one quit in order: fetch the Engine's in-flight counts with a timeout of 1.0, show a modal
 * confirmation including those counts, and, if confirmed, stop the Engine and terminate.
 * confirmWithoutAsking can set withoutAsking_ at any point: before the fetch ends it skips the
 * dialog, and during the dialog it closes it and answers with the first button. A missing manager,
 * failed request or malformed answer only leaves the counts unavailable, so the dialog shows no
 * summary.
 */
#include "shell/QuitCoordinator.h"

#include <limits>

#include "base/Json.h"
#include "base/Log.h"
#include "texts/DesktopLanguage.h"
#include "texts/LocalizedText.h"

namespace pellora {

namespace {

// The answer is two small integers; anything this large is not it, and decoding it would
// hold the main thread.
constexpr std::size_t kLargestEnvelope = 64 * 1024;

// Accepts an integer stored as any JSON number type; an unsigned value above the int64 maximum, or
// a fractional or out-of-range float, gives nullopt and so invalidates the whole envelope.
std::optional<std::int64_t> integerField(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    if (found->is_number_integer()) return found->get<std::int64_t>();
    if (found->is_number_unsigned()) {
        auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_float()) {
        // A whole number written with a fraction (3.0) still is an integer.
        double value = found->get<double>();
        // The ±9.2e18 bounds keep the cast inside int64, whose range ends near 9.22e18; the
        // round-trip comparison rejects any fraction, so 3.0 passes and 3.5 does not.
        if (value >= -9.2e18 && value <= 9.2e18 && value == static_cast<double>(static_cast<std::int64_t>(value))) {
            return static_cast<std::int64_t>(value);
        }
    }
    return std::nullopt;
}

std::string replaceCount(std::string text, std::int64_t count) {
    const std::string placeholder = "%count%";
    const std::string value = std::to_string(count);
    // Searching on from past the inserted digits keeps the replacement from being scanned again;
    // with count 12, "%count% and %count%" becomes "12 and 12".
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

}  // namespace

std::optional<QuitCoordinator::Envelope> QuitCoordinator::Envelope::decode(std::string_view body) {
    if (body.size() > kLargestEnvelope) return std::nullopt;
    Json document = Json::parse(body, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    auto sessions = integerField(document, "sessions_active");
    auto works = integerField(document, "works_in_progress");
    if (!sessions || !works) return std::nullopt;
    return Envelope{*sessions, *works};
}

QuitCoordinator::QuitCoordinator(std::weak_ptr<EngineManager> manager, std::weak_ptr<TrayController> tray,
                                 std::function<void()> confirmed, Environment environment)
    : engineManager(std::move(manager)),
      trayController(std::move(tray)),
      onConfirmed(std::move(confirmed)),
      environment_(std::move(environment)) {}

Task<void> QuitCoordinator::run(std::weak_ptr<QuitCoordinator> weak) {
    auto self = weak.lock();
    if (!self) co_return;
    // Starts true so that the path which skips both the fetch and the dialog still quits.
    bool confirmed = true;
    if (!self->withoutAsking_) {
        auto counts = co_await self->fetchInFlightCounts(1.0);
        // Checked again because confirmWithoutAsking may have run while the request was pending.
        if (!self->withoutAsking_) confirmed = co_await self->confirmQuit(counts);
    }
    if (confirmed) co_await self->quitConfirmed();
    self->inFlight = false;
}

void QuitCoordinator::confirmWithoutAsking() {
    withoutAsking_ = true;
    // With no dialog open, the flag alone makes a pending run skip the confirmation.
    if (!answerOpenAlert_) return;
    auto answer = std::exchange(answerOpenAlert_, nullptr);
    if (auto alert = std::exchange(openAlert_, nullptr)) alert->close();
    // Index 0 is the only answer confirmQuit treats as confirmed.
    answer(0);
}

Task<QuitCoordinator::InFlightCounts> QuitCoordinator::fetchInFlightCounts(double timeout) {
    auto manager = engineManager.lock();
    if (!manager) co_return InFlightCounts{};
    HttpRequest request;
    request.url = manager->engineBaseURL() + "/api/pellora/system/inflight";
    request.requestTimeout = timeout;
    // A slow trickle must not hold the quit either.
    request.resourceTimeout = timeout;
    HttpResult result = co_await fetch(*manager->httpClient(), request);
    // An absent response or any status other than 200 gives unavailable counts rather than an
    // error, so the Engine's answer never holds up the quit.
    if (!result.response || result.response->statusCode != 200) co_return InFlightCounts{};
    auto envelope = Envelope::decode(result.response->body);
    if (!envelope) co_return InFlightCounts{};
    co_return InFlightCounts{envelope->sessions_active, envelope->works_in_progress, true};
}

std::string QuitCoordinator::informativeText(const InFlightCounts& counts) const {
    std::string text = localizedText(TextTable::connection, engineManager.expired() ? 16 : 17);
    if (counts.available) text += inFlightSummary(counts.sessions, counts.works, desktopLanguage());
    return text;
}

Task<bool> QuitCoordinator::confirmQuit(InFlightCounts counts) {
    AlertSpec alert{localizedText(TextTable::shell, 27), informativeText(counts),
                    {localizedText(TextTable::menu, 8), localizedText(TextTable::shell, 11)}, 1};
    environment_.application.activate();
    const int choice = co_await awaitCallback<int>([this, alert](std::function<void(int)> resolve) {
        answerOpenAlert_ = resolve;
        auto shown = environment_.alerts.beginModal(alert, [this, resolve](int index) {
            answerOpenAlert_ = nullptr;
            openAlert_.reset();
            resolve(index);
        });
        // The alert is kept only if its completion has not already run inside beginModal;
        // otherwise openAlert_ would hold a finished alert.
        if (answerOpenAlert_) openAlert_ = std::move(shown);
    });
    co_return choice == 0;
}

std::string QuitCoordinator::inFlightSummary(std::int64_t sessions, std::int64_t works, std::string_view language) {
    // Zero or negative counts give no summary. With sessions 2 and works 0, the result is the
    // heading and the session line only, between blank lines, followed by text 31.
    if (sessions < 1 && works < 1) return {};
    std::string lines = localizedText(TextTable::shell, 28, language);
    if (sessions > 0) lines += "\n" + replaceCount(localizedText(TextTable::shell, 29, language), sessions);
    if (works > 0) lines += "\n" + replaceCount(localizedText(TextTable::shell, 30, language), works);
    return "\n\n" + lines + "\n\n" + localizedText(TextTable::shell, 31, language);
}

Task<void> QuitCoordinator::quitConfirmed() {
    if (onConfirmed) onConfirmed();
    if (auto tray = trayController.lock()) {
        tray->applyStatus(ShellStatus::starting);
        tray->tooltipOverride = localizedText(TextTable::shell, 32);
        tray->refreshTooltip();
    }
    if (auto manager = engineManager.lock()) {
        co_await manager->stop();
        // If the Engine is still up after the forced kill and a second wait, termination goes
        // ahead anyway, so a stuck Engine cannot keep the app open.
        if (!co_await manager->waitUntilStopped(3)) {
            logLine("[shell] Engine still alive after stop() \u2014 attempting final Pellora-side SIGKILL sweep.");
            co_await manager->forceKillEverything();
            if (!co_await manager->waitUntilStopped(3)) {
                logLine("[shell] Engine still alive after forceKillEverything \u2014 terminating app anyway.");
            }
        }
    }
    // The status item stays until the stop is done, so the shutting-down tooltip remains visible
    // while waiting.
    if (auto tray = trayController.lock()) tray->removeStatusItem();
    if (environment_.terminate) environment_.terminate();
}

}  // namespace pellora
