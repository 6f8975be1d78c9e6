/*
 * Turns a StartupPresentation into the snapshot the startup screen receives, and maps startup
 * phases to and from their raw names. Snapshot texts come from the startup text table by index:
 * the mode picks the heading, the phase picks the step text for local modes, and fixed indices
 * give the explanation, warning and elapsed template. starting builds a presentation for the
 * starting phase, stamped with the main loop's wall clock. encoded turns a snapshot into compact
 * JSON, or nothing when encoding fails.
 */
#include "windows/StartupPresentation.h"

#include "base/EventLoop.h"
#include "texts/LocalizedText.h"

namespace pellora {

namespace {

// Indexed by the phase's enum value, so this order must match StartupPhase and kStartupPhases
// exactly.
constexpr std::array<std::string_view, kStartupPhases.size()> kPhaseRawValues = {
    "preparing",    "unpacking", "backup",  "installing", "components",
    "initializing", "starting",  "opening", "restoring"};

// Indices into the startup texts.
constexpr std::size_t kFirstInstallExplanation = 4;
constexpr std::size_t kUpgradeExplanation = 5;
// Phase texts start here, one per phase in enum order, so they take indices 6 to 14;
// kComponentWarning comes right after them.
constexpr std::size_t kFirstPhaseText = 6;
constexpr std::size_t kComponentWarning = 15;
constexpr std::size_t kElapsedTemplate = 16;

}  // namespace

std::string_view rawValue(StartupPhase phase) {
    return kPhaseRawValues[static_cast<std::size_t>(phase)];
}

std::optional<StartupPhase> startupPhaseFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kPhaseRawValues.size(); ++i) {
        // An exact, case-sensitive match; any other string gives no phase.
        if (kPhaseRawValues[i] == raw) return kStartupPhases[i];
    }
    return std::nullopt;
}

Json StartupPresentation::Snapshot::toJson() const {
    Json json = Json::object();
    json["heading"] = heading;
    json["step"] = step;
    json["explanation"] = explanation;
    json["warning"] = warning;
    json["elapsed"] = elapsed;
    json["since"] = since;
    return json;
}

std::optional<std::string> StartupPresentation::Snapshot::encoded() const {
    try {
        // An encoding failure, such as text that is not valid UTF-8, becomes an absent result
        // instead of escaping.
        return toJson().dump();
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

StartupPresentation StartupPresentation::starting(Mode mode, std::string remoteName) {
    StartupPresentation presentation;
    presentation.mode = mode;
    presentation.phase = StartupPhase::starting;
    presentation.since = EventLoop::main().wallClock();
    presentation.remoteName = std::move(remoteName);
    return presentation;
}

StartupPresentation::Snapshot makeSnapshot(const StartupPresentation& presentation,
                                           std::string_view language) {
    using Mode = StartupPresentation::Mode;
    auto text = [&](std::size_t index) {
        return localizedText(TextTable::startup, index, language);
    };
    StartupPresentation::Snapshot snapshot;
    // The heading index is the mode's enum value, 0 to 3, which places the headings before the
    // explanation texts.
    snapshot.heading = text(static_cast<std::size_t>(presentation.mode));
    if (presentation.mode == Mode::remote) {
        // A remote start shows the remote name as its step and has no explanation; the phase is
        // not used.
        snapshot.step = presentation.remoteName;
    } else {
        // For example, phase starting has value 6, so its step text is at index 12.
        snapshot.step = text(kFirstPhaseText + static_cast<std::size_t>(presentation.phase));
        if (presentation.mode == Mode::firstInstall) snapshot.explanation = text(kFirstInstallExplanation);
        if (presentation.mode == Mode::upgrade) snapshot.explanation = text(kUpgradeExplanation);
    }
    // A failed update takes precedence over the component warning, so at most one warning is
    // shown.
    if (presentation.updateFailed) {
        snapshot.warning = localizedText(TextMessage::updateFailed, language);
    } else if (presentation.componentWarning) {
        snapshot.warning = text(kComponentWarning);
    }
    snapshot.elapsed = text(kElapsedTemplate);
    snapshot.since = presentation.since;
    return snapshot;
}

std::string updateFailedNoInstallationText() {
    return localizedText(TextMessage::updateFailedNoInstallation);
}

}  // namespace pellora
