// A picked folder: what its entries hold, how the document is cut into scripts for the
// page, and how the scripts reach the page.
#include "windows/FolderPick.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>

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
    std::filesystem::create_directories(root / "sub/deeper");
    std::ofstream(root / ".hidden-dir/inside.txt") << "x";
    std::ofstream(root / ".hidden.txt") << "x";
    std::ofstream(root / "five.txt") << "12345";
    std::ofstream(root / "sub/deeper/two.md") << "ab";
    std::filesystem::create_directory_symlink(root, root / "loop");
    std::filesystem::create_symlink(root / "five.txt", root / "link.txt");
    ::mkfifo((root / "fifo").c_str(), 0600);
    std::string error;
    const auto pick = FolderPick::of(root, error);
    ASSERT_TRUE(pick) << error;
    const Json document = FolderPickDocument::of(pick->scripts);
    EXPECT_EQ(document["rootName"], "Root");
    std::map<std::string, Json> byPath;
    for (const auto& entry : document["entries"]) byPath[entry["relativePath"]] = entry;
    ASSERT_EQ(byPath.size(), 2u) << document.dump();
    const auto& five = byPath["Root/five.txt"];
    EXPECT_EQ(five["name"], "five.txt");
    EXPECT_EQ(five["size"], 5);
    EXPECT_GT(five["mtimeMs"].get<std::int64_t>(), 1'600'000'000'000);
    EXPECT_EQ(byPath["Root/sub/deeper/two.md"]["size"], 2);
    EXPECT_EQ(document["entries"][0].begin().key(), "name");  // the keys in the document's order
    // The files in the entries' order.
    std::vector<std::string> expected;
    for (const auto& entry : document["entries"])
        expected.push_back((dir.path() / entry["relativePath"].get<std::string>()).string());
    EXPECT_EQ(pick->files, expected);

    const auto unreadable = FolderPick::of(dir.path() / "missing", error);
    ASSERT_TRUE(unreadable);
    EXPECT_TRUE(FolderPickDocument::of(unreadable->scripts)["entries"].empty());
}

// A folder whose files are named `names`, one byte per index.
std::filesystem::path folderOf(const TempDir& dir, const std::vector<std::string>& names) {
    const auto root = dir.path() / "Ro\"ot";
    std::filesystem::create_directories(root);
    for (std::size_t i = 0; i < names.size(); ++i) std::ofstream(root / names[i]) << std::string(i, 'x');
    return root;
}

TEST(FolderPick, TheDocumentIsCutIntoScriptsOfWholeEntriesThatReadBackWhole) {
    // Quotes, backslashes, line separators, a flag and a newline: every one must come
    // through the JSON text intact.
    const std::vector<std::string> names = {"plain.txt", "quo\"te\\back.md", "line\xe2\x80\xa8sep", "flag \xf0\x9f\x87\xa9\xf0\x9f\x87\xaa",
                                            "new\nline", "<script>.html"};
    TempDir dir;
    const auto root = folderOf(dir, names);
    // A part is closed once it reaches the size: one entry each at 1 byte, two or three at
    // 200 bytes, all in one script at the default.
    struct Case {
        std::size_t partBytes, fewestScripts, mostScripts;
    };
    for (const Case c : {Case{1, 6, 6}, Case{200, 2, 3}, Case{FolderPick::kScriptPartBytes, 1, 1}}) {
        std::string error;
        const auto pick = FolderPick::of(root, error, {}, c.partBytes);
        ASSERT_TRUE(pick) << error;
        EXPECT_GE(pick->scripts.size(), c.fewestScripts) << c.partBytes;
        EXPECT_LE(pick->scripts.size(), c.mostScripts) << c.partBytes;
        const Json document = FolderPickDocument::of(pick->scripts);
        EXPECT_EQ(document["rootName"], "Ro\"ot");
        std::map<std::string, std::int64_t> sizes;
        for (const auto& entry : document["entries"]) {
            EXPECT_EQ(entry["relativePath"], "Ro\"ot/" + entry["name"].get<std::string>());
            sizes[entry["name"]] = entry["size"];
        }
        ASSERT_EQ(sizes.size(), names.size()) << c.partBytes;
        for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(sizes[names[i]], static_cast<std::int64_t>(i)) << names[i];
        // Every part of one pick waits under one key, and the last script counts them all.
        const std::size_t keyStart = pick->scripts[0].find("Symbol.for(");
        ASSERT_NE(keyStart, std::string::npos);
        const std::string key = pick->scripts[0].substr(keyStart, pick->scripts[0].find(')', keyStart) + 1 - keyStart);
        for (const auto& script : pick->scripts) EXPECT_NE(script.find(key), std::string::npos);
        EXPECT_NE(pick->scripts.back().find("parts.length !== " + std::to_string(pick->scripts.size())), std::string::npos);
    }

    // Two picks never share a key.
    std::string error;
    const auto first = FolderPick::of(root, error), second = FolderPick::of(root, error);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->scripts[0], second->scripts[0]);
}

TEST(FolderPick, PartsAreHandedOverAsTheyAreWrittenAndTakenBackWhenTheReadFails) {
    TempDir dir;
    const auto root = folderOf(dir, {"a", "b", "c", "d"});
    std::vector<std::string> handed;
    std::string error;
    const auto pick = FolderPick::of(root, error, [&](std::string script) { handed.push_back(std::move(script)); }, 1);
    ASSERT_TRUE(pick) << error;
    EXPECT_EQ(handed.size(), 3u);
    ASSERT_EQ(pick->scripts.size(), 1u);  // the last one stays for the delivery
    handed.push_back(pick->scripts.back());
    EXPECT_EQ(FolderPickDocument::of(handed)["entries"].size(), 4u);

    // A name that is not UTF-8 fails the pick with the reason, after the parts before it
    // ("a" and "b": entries come in the order of their names) were handed over: one more
    // script takes them back out of the page.
    std::ofstream(root / "b\xff") << "x";
    handed.clear();
    EXPECT_FALSE(FolderPick::of(root, error, [&](std::string script) { handed.push_back(std::move(script)); }, 1));
    EXPECT_NE(error.find("UTF-8"), std::string::npos) << error;
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_EQ(handed.back().rfind("const key = Symbol.for('pellora.folderPick.", 0), 0u) << handed.back();
    EXPECT_NE(handed.back().find("delete window[key];"), std::string::npos);

    // More files than allowed: no pick and no reason, and the parts handed are taken back,
    // whether the limit is passed inside a folder's listing or across folders.
    handed.clear();
    std::filesystem::remove(root / "b\xff");
    std::filesystem::create_directories(root / "zz");
    std::ofstream(root / "zz/e") << "x";
    const struct {
        std::size_t limit;
        std::size_t handed;
    } limits[] = {
        {3, 0},  // the root lists four files: refused before any is read
        {4, 4},  // a, b and c were handed, then zz/e passed the limit: the clean-up is the fourth
    };
    for (const auto& c : limits) {
        handed.clear();
        error.clear();
        EXPECT_FALSE(FolderPick::of(root, error, [&](std::string script) { handed.push_back(std::move(script)); }, 1, c.limit));
        EXPECT_TRUE(error.empty()) << error;
        ASSERT_EQ(handed.size(), c.handed) << "limit " << c.limit;
        if (c.handed > 0) EXPECT_NE(handed.back().find("delete window[key];"), std::string::npos);
    }
    std::string unused;
    EXPECT_TRUE(FolderPick::of(root, unused, {}, 1, 5));

    // A failure deep in the tree leaves no folder open behind it.
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    std::filesystem::create_directories(dir.path() / "deep/er/still");
    std::ofstream(dir.path() / "deep/er/still/bad\xff") << "x";
    const auto before = openDescriptors();
    EXPECT_FALSE(FolderPick::of(dir.path() / "deep", error));
    EXPECT_EQ(openDescriptors(), before);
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
    while (view->calls.empty() && loop.runOneReady()) {
    }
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
