// Engine window downloads and file picks: which responses become downloads, what the save
// dialog proposes, what a failure tells, and what the page gets for files and folders.
#include <gtest/gtest.h>

#include <fstream>

#include "FolderPickDocument.h"
#include "MainWindowFixture.h"
#include "base/Log.h"
#include "integration/platform/TempHome.h"
#include "windows/EngineDownloadRules.h"
#include "windows/FolderPick.h"

namespace pellora::testing {
namespace {

using P = NavigationResponsePolicy;
// A work download URL on the same origin that every test passes to decide and isEngineDownloadURL.
constexpr const char* kWork = "http://localhost:9700/api/pellora/works/w1/download";

// Only the URL and status must be given; headers default to none and canShowMIMEType to true, so a
// case spells out just what makes it a download, a failure or a page.
NavigationResponse response(std::string url, std::optional<int> status,
                            std::map<std::string, std::string> headers = {}, bool canShow = true) {
    NavigationResponse made;
    made.url = std::move(url);
    made.httpStatus = status;
    made.headers = std::move(headers);
    made.canShowMIMEType = canShow;
    return made;
}

TEST(EngineDownloadRules, DownloadURLsAreTheEnginesTwoDownloadPathsOnItsOrigin) {
    const std::string engine = "http://localhost:9700";
    // The port and scheme cases show the origin must match exactly; doubled and trailing slashes
    // are forgiven, but a missing work identifier or an extra segment is not.
    const std::pair<std::string, bool> cases[] = {
        {"http://localhost:9700/api/pellora/files/download?path=a.md", true},
        {kWork, true},
        {"http://localhost:9700//api//pellora/works/w1/download/", true},  // empty parts dropped
        {"http://localhost:9700/api/pellora/works//download", false},       // no identifier
        {"http://localhost:9700/api/pellora/works/w1/x/download", false},
        {"http://localhost:9700/api/pellora/files/download/x", false},
        {"http://localhost:9701/api/pellora/files/download", false},  // another origin
        {"https://localhost:9700/api/pellora/files/download", false},
    };
    // The URL is streamed into the failure message so a failing case names itself.
    for (const auto& [url, expected] : cases) EXPECT_EQ(EngineDownloadRules::isEngineDownloadURL(url, engine), expected) << url;
}

TEST(EngineDownloadRules, ResponsesBecomeDownloadsFailuresOrPages) {
    struct Case {
        NavigationResponse response;
        P policy;
        std::optional<std::string> failure;
    };
    // On a download URL, an error status cancels and carries a failure text: 404 and 500 give
    // their reason phrase, 599 the generic Server Error. The same 404 on a page URL is allowed, a
    // page whose MIME type cannot be shown becomes a download, and a file URL with no status is
    // allowed despite an attachment header.
    const Case cases[] = {
        {response(kWork, 404), P::cancel, "Not Found"},
        {response(kWork, 500), P::cancel, "Internal Server Error"},
        {response(kWork, 599), P::cancel, "Server Error"},
        {response(kWork, 200, {{"content-disposition", "Attachment; filename=\"a.md\""}}), P::download, std::nullopt},
        {response("http://localhost:9700/page", 404), P::allow, std::nullopt},  // not a download URL
        {response("http://localhost:9700/x.bin", 200, {}, false), P::download, std::nullopt},
        {response("http://localhost:9700/", 200), P::allow, std::nullopt},
        {response("file:///tmp/x", std::nullopt, {{"content-disposition", "attachment"}}), P::allow, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto decision = EngineDownloadRules::decide(c.response, "http://localhost:9700");
        EXPECT_EQ(decision.policy, c.policy) << c.response.url;
        EXPECT_EQ(decision.failure, c.failure) << c.response.url;
    }
}

// Each slash and colon becomes a hyphen and surrounding whitespace, newlines and tabs included, is
// trimmed, so "reports/2026:12.md" becomes "reports-2026-12.md"; a name that trims to nothing
// falls back to download.
TEST(EngineDownloadRules, ProposedNamesLoseSlashesAndColons) {
    EXPECT_EQ(EngineDownloadRules::proposedFileName("reports/2026:12.md"), "reports-2026-12.md");
    EXPECT_EQ(EngineDownloadRules::proposedFileName("  \n notes.md \t"), "notes.md");
    EXPECT_EQ(EngineDownloadRules::proposedFileName("   "), "download");
    EXPECT_EQ(EngineDownloadRules::proposedFileName(""), "download");
}

TEST_F(MainWindowTest, AFailedEngineDownloadIsCancelledAndSaysWhyOnTheWindow) {
    auto window = windowLoadingEngine();
    // The cancel is returned at once, while the alert is only queued.
    EXPECT_EQ(window->decidePolicyForNavigationResponse(response(kWork, 404)), P::cancel);
    EXPECT_TRUE(alerts.shown.empty());  // queued, not shown inside WebKit's callback
    // Running the loop delivers the queued alert, attached to the window that received the
    // response.
    loop.runUntilIdle();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].window, window->window.get());
    EXPECT_EQ(alerts.shown[0].alert.messageText, "Download failed");
    EXPECT_EQ(alerts.shown[0].alert.informativeText, "Not Found");
    EXPECT_EQ(alerts.shown[0].alert.buttons, std::vector<std::string>{"OK"});
}

TEST_F(MainWindowTest, TheSaveDialogProposesTheCleanedNameAndACancelStaysSilent) {
    LogCapture log;
    auto window = windowLoadingEngine();
    std::vector<std::optional<std::string>> destinations;
    // The suggested name goes through the same cleaning as proposedFileName, so "a/b:c.md" is
    // proposed as "a-b-c.md", in a panel parented to this window.
    window->decideDownloadDestination("a/b:c.md", [&](std::optional<std::string> path) { destinations.push_back(path); });
    ASSERT_EQ(filePanels.saves.size(), 1u);
    EXPECT_EQ(filePanels.saves[0].proposedName, "a-b-c.md");
    EXPECT_EQ(filePanels.saves[0].parent, window->window.get());
    // Completing with no path is a cancel: the destination callback runs once with nullopt and no
    // alert follows.
    filePanels.saves[0].completion(std::nullopt);
    ASSERT_EQ(destinations.size(), 1u);
    EXPECT_FALSE(destinations[0]);

    // Of these two failures only the second reaches an alert; its message becomes the informative
    // text and is logged.
    window->downloadDidFail({kURLErrorDomain, -999, "cancelled"});
    window->downloadDidFail({"WebKitDownloadError", 499, "The network went away"});
    // A finished download is logged only; the alert count stays at one.
    window->downloadDidFinish();
    loop.runUntilIdle();
    ASSERT_EQ(alerts.shown.size(), 1u);  // the cancellation told nobody
    EXPECT_EQ(alerts.shown[0].alert.informativeText, "The network went away");
    EXPECT_TRUE(log.contains("[shell] Workspace download failed: The network went away"));
    EXPECT_TRUE(log.contains("[shell] Workspace download completed"));
}

TEST_F(MainWindowTest, FilePicksGoToThePageThatAskedAndFoldersAreDescribedFirst) {
    TempDir dir;
    // Two visible files and one dotfile; the entries are expected to leave the dotfile out.
    std::filesystem::create_directories(dir.path() / "Project/src");
    std::ofstream(dir.path() / "Project/readme.md") << "hello";
    std::ofstream(dir.path() / "Project/src/main.c") << "int main;";
    std::ofstream(dir.path() / "Project/.secret") << "hidden";
    auto window = windowLoadingEngine();
    auto& view = webView(*window);

    std::vector<std::optional<std::vector<std::string>>> answers;
    auto record = [&](std::optional<std::vector<std::string>> paths) { answers.push_back(std::move(paths)); };
    // The second field asks for several files, and the chosen paths reach the callback unchanged
    // and at once.
    window->runOpenPanel({false, true}, record);
    ASSERT_EQ(filePanels.opens.size(), 1u);
    EXPECT_TRUE(filePanels.opens[0].request.multiple);
    filePanels.opens[0].completion(std::vector<std::string>{"/tmp/a", "/tmp/b"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (std::vector<std::string>{"/tmp/a", "/tmp/b"}));

    // Held calls keep the page from answering, so the script can be inspected before delivery
    // completes.
    view.holdCalls = true;
    window->runOpenPanel({true, false}, record);
    // A picked folder is not answered at once; it is first described to the page as scripts.
    filePanels.opens[1].completion(std::vector<std::string>{(dir.path() / "Project").string()});
    loop.runUntilIdle();
    ASSERT_EQ(view.calls.size(), 1u);  // a small folder fits in one script
    // In the page's own world, as a function body: nothing comes back but its end.
    EXPECT_EQ(view.calls.back().world, std::nullopt);
    // FolderPickDocument rebuilds the root name and entries from the script body.
    const auto document = FolderPickDocument::of({view.calls.back().body});
    EXPECT_EQ(document["rootName"], "Project");
    std::vector<std::string> relative;
    for (const auto& entry : document["entries"]) relative.push_back(entry["relativePath"]);
    std::sort(relative.begin(), relative.end());
    EXPECT_EQ(relative, (std::vector<std::string>{"Project/readme.md", "Project/src/main.c"}));
    EXPECT_EQ(answers.size(), 1u);  // not before the page has the document
    // The page's answer completes delivery, and only then does the callback get one path per file.
    view.answerEvaluation(ScriptResult{Json(nullptr), std::nullopt});
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[1]);
    EXPECT_EQ(answers[1]->size(), 2u);

    // A page replaced meanwhile gets nothing.
    window->runOpenPanel({false, false}, record);
    // The view that asked is kept so the test can prove a new one replaced it.
    const auto asked = window->webView;
    window->loadConnection(std::nullopt, "http://localhost:9800", true, false);  // another Engine, another view
    ASSERT_NE(window->webView, asked);
    // The completion still calls back, but with nullopt instead of the chosen path.
    filePanels.opens[2].completion(std::vector<std::string>{"/tmp/a"});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[2]);
}

}  // namespace
}  // namespace pellora::testing
