// A picked folder: what its entries hold, how the document is cut into scripts for the
// page, and how the scripts reach the page.
#include "windows/FolderPick.h"

#include <gtest/gtest.h>

#include <fstream>

#include "FolderPickDocument.h"
#include "base/VirtualEventLoop.h"
#include "fakes/FakeWebView.h"
#include "integration/platform/TempHome.h"
#include "support/DriveTask.h"

namespace pellora::testing {
namespace {

TEST(FolderPick, EntriesCarryTheirAttributesAndNeverFollowLinks) {
    TempDir dir;
    const auto root = dir.path() / "Root";
    std::filesystem::create_directories(root / ".hidden-dir");
    std::ofstream(root / ".hidden-dir/inside.txt") << "x";
    std::ofstream(root / "five.txt") << "12345";
    std::filesystem::create_directory_symlink(root, root / "loop");
    std::filesystem::create_symlink(root / "five.txt", root / "link.txt");
    const auto pick = FolderPick::of(root);
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->rootName, "Root");
    ASSERT_EQ(pick->entries.size(), 1u);
    const auto& entry = pick->entries[0];
    EXPECT_EQ(entry.name, "five.txt");
    EXPECT_EQ(entry.size, 5);
    EXPECT_GT(entry.mtimeMs, 1'600'000'000'000);
    EXPECT_EQ(entry.relativePath, "Root/five.txt");
    EXPECT_EQ(pick->files, std::vector<std::string>{(root / "five.txt").string()});

    const auto unreadable = FolderPick::of(dir.path() / "missing");
    ASSERT_TRUE(unreadable);
    EXPECT_TRUE(unreadable->entries.empty());
}

FolderPick pickOf(std::vector<std::string> names) {
    FolderPick pick;
    pick.rootName = "Ro\"ot";
    for (std::size_t i = 0; i < names.size(); ++i)
        pick.entries.push_back({names[i], static_cast<std::int64_t>(i), 1'700'000'000'000, "Ro\"ot/" + names[i]});
    return pick;
}

TEST(FolderPick, TheDocumentIsCutIntoScriptsOfWholeEntriesThatReadBackWhole) {
    // Quotes, backslashes, line separators, a flag and a newline: every one must come
    // through the JSON text intact.
    const std::vector<std::string> names = {"plain.txt", "quo\"te\\back.md", "line\xe2\x80\xa8sep", "flag \xf0\x9f\x87\xa9\xf0\x9f\x87\xaa",
                                            "new\nline", "</script>.html"};
    // A part is closed once it reaches the size: one entry each at 1 byte, two or three at
    // 200 bytes, all in one script at the default.
    struct Case {
        std::size_t partBytes, fewestScripts, mostScripts;
    };
    for (const Case c : {Case{1, 6, 6}, Case{200, 2, 3}, Case{FolderPick::kScriptPartBytes, 1, 1}}) {
        const std::size_t partBytes = c.partBytes;
        auto pick = pickOf(names);
        std::string error;
        ASSERT_TRUE(pick.describe(error, partBytes)) << error;
        EXPECT_TRUE(pick.entries.empty());  // let go on the worker
        EXPECT_GE(pick.scripts.size(), c.fewestScripts) << partBytes;
        EXPECT_LE(pick.scripts.size(), c.mostScripts) << partBytes;
        const Json document = FolderPickDocument::of(pick.scripts);
        EXPECT_EQ(document["rootName"], "Ro\"ot");
        ASSERT_EQ(document["entries"].size(), names.size()) << partBytes;
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(document["entries"][i],
                      (Json{{"name", names[i]}, {"size", i}, {"mtimeMs", 1'700'000'000'000}, {"relativePath", "Ro\"ot/" + names[i]}}));
            EXPECT_EQ(document["entries"][i].begin().key(), "name");  // the keys in the document's order
        }
        // Every part of one pick waits under one key, and the last script counts them all.
        const std::size_t keyStart = pick.scripts[0].find("Symbol.for(");
        ASSERT_NE(keyStart, std::string::npos);
        const std::string key = pick.scripts[0].substr(keyStart, pick.scripts[0].find(')', keyStart) + 1 - keyStart);
        for (const auto& script : pick.scripts) EXPECT_NE(script.find(key), std::string::npos);
        EXPECT_NE(pick.scripts.back().find("parts.length !== " + std::to_string(pick.scripts.size())), std::string::npos);
    }

    // Two picks never share a key.
    auto first = pickOf({"a"}), second = pickOf({"a"});
    std::string error;
    ASSERT_TRUE(first.describe(error) && second.describe(error));
    EXPECT_NE(first.scripts[0], second.scripts[0]);
}

TEST(FolderPick, ANameThatIsNotUtf8IsRefusedWithTheReason) {
    auto pick = pickOf({"fine", "bad\xff"});
    std::string error;
    EXPECT_FALSE(pick.describe(error));
    EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;
}

TEST(FolderPick, ScriptsRunOnePerTurnInThePageWorldUntilThePageIsGone) {
    VirtualEventLoop loop;
    MainLoopScope scope(loop);
    auto view = std::make_shared<FakeWebView>(WebViewConfiguration{});
    const std::vector<std::string> scripts = {"one", "two", "three"};

    // Each turn of the loop hands over at most one script.
    Outcome<bool> out;
    spawnRecording(FolderPick::deliver(scripts, [&] { return view; }), out);
    for (std::size_t turns = 0; loop.runOneReady(); ++turns) EXPECT_LE(view->calls.size(), turns + 1);
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.value, true);
    ASSERT_EQ(view->calls.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(view->calls[i].body, scripts[i]);
        EXPECT_EQ(view->calls[i].world, std::nullopt);
    }

    // The page going away between parts ends the delivery: nothing more is sent.
    view->calls.clear();
    bool present = true;
    Outcome<bool> gone;
    spawnRecording(FolderPick::deliver(scripts, [&] { return present ? view : nullptr; }), gone);
    loop.runOneReady();
    ASSERT_EQ(view->calls.size(), 1u);
    present = false;
    loop.runUntilIdle();
    EXPECT_EQ(gone.value, false);
    EXPECT_EQ(view->calls.size(), 1u);

    // The last script failing (a part was lost) is a failed delivery.
    view->calls.clear();
    view->holdCalls = true;
    Outcome<bool> failed;
    spawnRecording(FolderPick::deliver(scripts, [&] { return view; }), failed);
    loop.runUntilIdle();
    ASSERT_EQ(view->calls.size(), 3u);
    EXPECT_FALSE(failed.finished);  // not before the page answered the last script
    view->answerEvaluation({});
    view->answerEvaluation({});
    view->answerEvaluation({std::nullopt, WebError{"WKErrorDomain", 4, "The folder pick reached the page incomplete."}});
    loop.runUntilIdle();
    EXPECT_EQ(failed.value, false);
}

}  // namespace
}  // namespace pellora::testing
