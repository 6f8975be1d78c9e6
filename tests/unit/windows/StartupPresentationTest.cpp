/*
 * Unit tests for how a startup presentation (mode, phase, remote name, warning flags, timestamp)
 * becomes a localized snapshot and its JSON encoding. They also cover phase raw-value parsing and
 * the update-failure message, which takes its language from the stored desktop locale.
 */
#include <gtest/gtest.h>

#include "fakes/FakeUserDefaults.h"
#include "texts/LocalizedText.h"
#include "windows/StartupPresentation.h"

using namespace pellora;

using Mode = StartupPresentation::Mode;

namespace {
// Uses a fixed timestamp so the encoded JSON can be compared exactly; the snapshot test expects
// the same 1700000000.25 back in "since".
StartupPresentation presentation(Mode mode, StartupPhase phase) {
    StartupPresentation value;
    value.mode = mode;
    value.phase = phase;
    value.since = 1700000000.25;
    return value;
}
}  // namespace

// Keys must appear in this exact order. An empty warning is still written as "", and the elapsed
// text keeps its {seconds} placeholder unfilled.
TEST(StartupPresentation, SnapshotJsonHasItsKeysInOrder) {
    auto snapshot = makeSnapshot(presentation(Mode::firstInstall, StartupPhase::unpacking), "en");
    EXPECT_EQ(snapshot.encoded(),
              R"({"heading":"Setting up Pellora","step":"Unpacking installation files…",)"
              R"("explanation":"Preparing built-in components for first use. Future launches will be faster.",)"
              R"("warning":"","elapsed":"Current step: {seconds}s elapsed","since":1700000000.25})");
}

TEST(StartupPresentation, HeadingStepAndExplanationByMode) {
    struct Case {
        Mode mode;
        StartupPhase phase;
        const char* heading;
        const char* step;
        const char* explanation;
    } cases[] = {
        {Mode::firstInstall, StartupPhase::preparing, "Setting up Pellora", "Preparing installation files…",
         "Preparing built-in components for first use. Future launches will be faster."},
        {Mode::upgrade, StartupPhase::restoring, "Finishing the Pellora update", "Restoring the previous version…",
         "Your workspaces, chats and settings will be preserved."},
        {Mode::normal, StartupPhase::starting, "Starting Pellora", "Starting local services…", ""},
        {Mode::remote, StartupPhase::opening, "Connecting to Pellora", "Lab Engine", ""},
    };
    for (const auto& c : cases) {
        auto value = presentation(c.mode, c.phase);
        // Every case sets a remote name, but only remote mode uses it as the step. The other modes
        // ignore it, and normal and remote modes have no explanation.
        value.remoteName = "Lab Engine";
        auto snapshot = makeSnapshot(value, "en");
        EXPECT_EQ(snapshot.heading, c.heading);
        EXPECT_EQ(snapshot.step, c.step);
        EXPECT_EQ(snapshot.explanation, c.explanation);
    }
    // In normal mode the step is entry 6 plus the phase's numeric value in the startup table, so a
    // phase valued 2 reads entry 8.
    for (auto phase : kStartupPhases) {
        auto snapshot = makeSnapshot(presentation(Mode::normal, phase), "en");
        EXPECT_EQ(snapshot.step,
                  localizedText(TextTable::startup, 6 + static_cast<std::size_t>(phase), "en"));
    }
}

// The warning comes from the flags in priority order: no flag gives "", componentWarning gives its
// text, and updateFailed replaces it even while componentWarning stays true.
TEST(StartupPresentation, UpdateFailedWarningWinsOverTheComponentWarning) {
    auto value = presentation(Mode::upgrade, StartupPhase::installing);
    EXPECT_EQ(makeSnapshot(value, "en").warning, "");
    value.componentWarning = true;
    EXPECT_EQ(makeSnapshot(value, "en").warning,
              "Some components could not be prepared. Retry in Settings after startup.");
    value.updateFailed = true;
    EXPECT_EQ(makeSnapshot(value, "en").warning,
              "The update did not finish. Trying to start the available installation.");
}

TEST(StartupPresentation, LanguageChoosesTheTextRecord) {
    auto value = presentation(Mode::normal, StartupPhase::starting);
    value.updateFailed = true;
    // Maps each requested code to the record it resolves to: zh-TW uses zh-HK, zh-Hans uses zh,
    // pt-BR uses pt, unsupported it falls back to en, and fr matches itself.
    const std::pair<const char*, const char*> cases[] = {
        {"zh-TW", "zh-HK"}, {"zh-Hans", "zh"}, {"pt-BR", "pt"}, {"it", "en"}, {"fr", "fr"}};
    for (const auto& [code, record] : cases) {
        auto snapshot = makeSnapshot(value, code);
        EXPECT_EQ(snapshot.heading, localizedText(TextTable::startup, 2, record)) << code;
        EXPECT_EQ(snapshot.warning, localizedText(TextMessage::updateFailed, record)) << code;
        EXPECT_EQ(snapshot.elapsed, localizedText(TextTable::startup, 16, record)) << code;
    }
    // Confirms the zh-TW to zh-HK mapping yields different text from plain zh.
    EXPECT_NE(makeSnapshot(value, "zh-TW").heading, makeSnapshot(value, "zh").heading);
}

TEST(StartupPresentation, SnapshotThatCannotBeEncodedIsNotProduced) {
    auto value = presentation(Mode::remote, StartupPhase::starting);
    // A name holding a byte that cannot be encoded makes encoded() return nullopt instead of a
    // partial string.
    value.remoteName = "bad \xff name";
    EXPECT_EQ(makeSnapshot(value, "en").encoded(), std::nullopt);
}

TEST(StartupPresentation, PhaseRawValues) {
    const char* names[] = {"preparing", "unpacking",    "backup",   "installing", "components",
                           "initializing", "starting", "opening", "restoring"};
    for (std::size_t i = 0; i < kStartupPhases.size(); ++i) {
        EXPECT_EQ(rawValue(kStartupPhases[i]), names[i]);
        EXPECT_EQ(startupPhaseFromRawValue(names[i]), kStartupPhases[i]);
    }
    // Parsing is case-sensitive and rejects the empty string.
    EXPECT_EQ(startupPhaseFromRawValue("Starting"), std::nullopt);
    EXPECT_EQ(startupPhaseFromRawValue(""), std::nullopt);
}

TEST(StartupPresentation, UpdateFailedNoInstallationTextFollowsTheDesktopLanguage) {
    FakeUserDefaults defaults;
    // Installs the fake defaults for this scope. With no locale key set, the text is English until
    // pellora.desktop.locale is set to ko.
    StandardUserDefaultsScope scope(defaults);
    EXPECT_EQ(updateFailedNoInstallationText(),
              "The update failed and no usable installation was found. Please reinstall Pellora.");
    defaults.setString("pellora.desktop.locale", "ko");
    EXPECT_EQ(updateFailedNoInstallationText(),
              localizedText(TextMessage::updateFailedNoInstallation, "ko"));
}
