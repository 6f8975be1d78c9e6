// A picked folder delivered to a real page, part by part while it is read: what the page
// ends up holding, names of every awkward kind included, and a part lost on the way.
#include "windows/FolderPick.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "integration/platform/GtkTestEnvironment.h"
#include "integration/platform/SharedWebViewFactory.h"
#include "integration/platform/TempHome.h"
#include "platform/linux/glib/GLibEventLoop.h"
#include "platform/posix/ThreadWorkQueue.h"

namespace pellora {
namespace {

using testing::iterateUntil;

// Each test gets its own web view from the shared factory, holding a minimal page on a localhost
// origin. The GLib loop stays installed as the main loop, so iterateUntil can pump it while the
// test waits.
class FolderPickDeliveryTest : public ::testing::Test {
protected:
    // No test may evaluate script before the page reports readyState complete.
    void SetUp() override {
        PELLORA_REQUIRE_DISPLAY();
        view_ = testing::sharedWebViewFactory().makeWebView(WebViewConfiguration{});
        view_->loadHTMLString("<!doctype html><title>pick</title>", std::string("http://localhost/"));
        ASSERT_TRUE(iterateUntil([&] { return evaluate("document.readyState") == "complete"; }));
    }

    // Pumps the loop until the script's callback fires. On timeout, or when the result has no
    // value, it returns JSON null, so a later comparison fails instead of dereferencing an empty
    // result.
    Json evaluate(const std::string& script) {
        std::optional<ScriptResult> result;
        view_->evaluateJavaScript(script, [&](ScriptResult r) { result = std::move(r); });
        EXPECT_TRUE(iterateUntil([&] { return result.has_value(); })) << script;
        return result && result->value ? *result->value : Json(nullptr);
    }

    // Spawns a coroutine that awaits the task and stores its value into out, then pumps for up to
    // 30 seconds. The returned optional is empty when the task did not finish in time.
    template <typename T>
    std::optional<T> run(Task<T> task) {
        std::optional<T> out;
        spawn([](Task<T> inner, std::optional<T>& result) -> Task<void> {
            result = co_await std::move(inner);
        }(std::move(task), out));
        EXPECT_TRUE(iterateUntil([&] { return out.has_value(); }, std::chrono::seconds(30)));
        return out;
    }

    // loop_ must be declared before scope_, because members are built in declaration order and
    // scope_ takes loop_. They are destroyed in reverse.
    GLibEventLoop loop_;
    MainLoopScope scope_{loop_};
    // Worker queue that deliverFolder is given for reading the folder.
    ThreadWorkQueue queue_{WorkQueue::Priority::utility};
    std::shared_ptr<WebView> view_;
};

// 2400 files alternate between two folders, and their names cycle through the seven awkward texts.
// For example, i = 9 goes to "odd" with awkward[2] and holds 9 % 5 = 4 bytes of x.
TEST_F(FolderPickDeliveryTest, ThePageHoldsEveryEntryOfALargeFolderExactlyAsRead) {
    // Enough files for several parts, named with quotes, backslashes, line separators, a
    // flag, a newline and markup, in two folders.
    const std::vector<std::string> awkward = {"plain", "quo\"te\\back", "line\xe2\x80\xa8sep\xe2\x80\xa9",
                                              "flag \xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", "new\nline\ttab", "<script>",
                                              "caf\xc3\xa9"};
    testing::TempDir dir;
    // The root's own name holds a quote, so rootName and every relative path start with an awkward
    // segment.
    const auto root = dir.path() / "Pro\"ject";
    std::map<std::string, std::int64_t> expected;  // relative path -> size
    for (int i = 0; i < 2400; ++i) {
        const std::string folder = i % 2 ? "odd" : "even";
        const std::string name = "file " + std::to_string(i) + " " + awkward[i % awkward.size()] + ".txt";
        std::filesystem::create_directories(root / folder);
        std::ofstream(root / folder / name) << std::string(i % 5, 'x');
        expected["Pro\"ject/" + folder + "/" + name] = i % 5;
    }
    const auto delivery = run(FolderPick::deliverFolder(queue_, root, [&] { return view_; }));
    ASSERT_TRUE(delivery);
    ASSERT_EQ(delivery->outcome, FolderPick::Delivery::Outcome::delivered) << delivery->error;
    EXPECT_EQ(delivery->files.size(), expected.size());

    // The page's object is read back as a JSON string and parsed here.
    const Json held = Json::parse(evaluate("JSON.stringify(window.__PELLORA_LAST_FOLDER_PICK__)").get<std::string>());
    EXPECT_EQ(held["rootName"], "Pro\"ject");
    std::map<std::string, std::int64_t> got;
    for (const auto& entry : held["entries"]) {
        const std::string path = entry["relativePath"];
        // The name must equal the final path segment.
        EXPECT_EQ(path.substr(path.rfind('/') + 1), entry["name"].get<std::string>());
        got[path] = entry["size"];
    }
    // Comparing whole maps catches missing entries, extra entries and wrong sizes alike.
    EXPECT_EQ(got, expected);
    // Nothing of the delivery stays behind in the page.
    EXPECT_EQ(evaluate("Object.getOwnPropertySymbols(window).length"), 0);
}

// The page already holds a previous pick, and one part of a new pick never arrives.
TEST_F(FolderPickDeliveryTest, APartLostOnTheWayFailsTheDeliveryAndLeavesTheLastPickAlone) {
    // Sentinel value whose survival is checked at the end.
    evaluate("window.__PELLORA_LAST_FOLDER_PICK__ = 'before'; 0");
    testing::TempDir dir;
    for (int i = 0; i < 6; ++i) std::ofstream(dir.path() / ("f" + std::to_string(i))) << "x";
    std::string error;
    // With these arguments, six files give six scripts, as the next assertion checks.
    auto pick = FolderPick::of(dir.path(), error, {}, 1);
    ASSERT_TRUE(pick) << error;
    ASSERT_EQ(pick->scripts.size(), 6u);
    // Drops the script at index 2, so the page receives only the other five.
    pick->scripts.erase(pick->scripts.begin() + 2);
    EXPECT_EQ(run(FolderPick::deliver(pick->scripts, [&] { return view_; })), false);
    // The sentinel is still there: a pick with a missing part does not replace the last one.
    EXPECT_EQ(evaluate("window.__PELLORA_LAST_FOLDER_PICK__"), "before");
}

}  // namespace
}  // namespace pellora
