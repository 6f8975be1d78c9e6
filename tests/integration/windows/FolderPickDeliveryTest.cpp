// A folder pick delivered to a real page in parts: what the page ends up holding, names of
// every awkward kind included, and a part lost on the way.
#include "windows/FolderPick.h"

#include <gtest/gtest.h>

#include "integration/platform/GtkTestEnvironment.h"
#include "integration/platform/SharedWebViewFactory.h"
#include "platform/linux/glib/GLibEventLoop.h"

namespace pellora {
namespace {

using testing::iterateUntil;

class FolderPickDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        PELLORA_REQUIRE_DISPLAY();
        view_ = testing::sharedWebViewFactory().makeWebView(WebViewConfiguration{});
        view_->loadHTMLString("<!doctype html><title>pick</title>", std::string("http://localhost/"));
        ASSERT_TRUE(iterateUntil([&] { return evaluate("document.readyState") == "complete"; }));
    }

    Json evaluate(const std::string& script) {
        std::optional<ScriptResult> result;
        view_->evaluateJavaScript(script, [&](ScriptResult r) { result = std::move(r); });
        EXPECT_TRUE(iterateUntil([&] { return result.has_value(); })) << script;
        return result && result->value ? *result->value : Json(nullptr);
    }

    std::optional<bool> deliver(std::vector<std::string> scripts, FolderPick::Target target) {
        std::optional<bool> delivered;
        spawn([](std::vector<std::string> scripts, FolderPick::Target target, std::optional<bool>& out) -> Task<void> {
            out = co_await FolderPick::deliver(std::move(scripts), std::move(target));
        }(std::move(scripts), std::move(target), delivered));
        EXPECT_TRUE(iterateUntil([&] { return delivered.has_value(); }));
        return delivered;
    }

    GLibEventLoop loop_;
    MainLoopScope scope_{loop_};
    std::shared_ptr<WebView> view_;
};

TEST_F(FolderPickDeliveryTest, ThePageHoldsEveryEntryExactlyAsDescribed) {
    FolderPick pick;
    pick.rootName = "Pro\"ject \xe2\x80\xa8";
    const std::vector<std::string> names = {"plain.txt",          "quo\"te\\back.md", "line\xe2\x80\xa8sep\xe2\x80\xa9",
                                            "flag \xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", "new\nline\ttab", "</script>.html",
                                            "caf\xc3\xa9"};
    Json expected = Json::array();
    for (std::size_t i = 0; i < names.size(); ++i) {
        pick.entries.push_back({names[i], static_cast<std::int64_t>(i) - 1, 1'700'000'000'123, pick.rootName + "/" + names[i]});
        expected.push_back(Json{{"name", names[i]},
                                {"size", static_cast<std::int64_t>(i) - 1},
                                {"mtimeMs", 1'700'000'000'123},
                                {"relativePath", pick.rootName + "/" + names[i]}});
    }
    std::string error;
    ASSERT_TRUE(pick.describe(error, 100)) << error;  // a few entries per part
    ASSERT_GT(pick.scripts.size(), 2u);
    EXPECT_EQ(deliver(pick.scripts, [&] { return view_; }), true);
    const Json held = Json::parse(evaluate("JSON.stringify(window.__PELLORA_LAST_FOLDER_PICK__)").get<std::string>());
    EXPECT_EQ(held, (Json{{"rootName", pick.rootName}, {"entries", expected}}));
    // Nothing of the delivery stays behind in the page.
    EXPECT_EQ(evaluate("Object.getOwnPropertySymbols(window).length"), 0);
}

TEST_F(FolderPickDeliveryTest, APartLostOnTheWayFailsTheDeliveryAndLeavesTheLastPickAlone) {
    evaluate("window.__PELLORA_LAST_FOLDER_PICK__ = 'before'; 0");
    FolderPick pick;
    pick.rootName = "Root";
    for (int i = 0; i < 6; ++i) pick.entries.push_back({"f" + std::to_string(i), i, 0, "Root/f" + std::to_string(i)});
    std::string error;
    ASSERT_TRUE(pick.describe(error, 1));
    ASSERT_EQ(pick.scripts.size(), 6u);
    pick.scripts.erase(pick.scripts.begin() + 2);
    EXPECT_EQ(deliver(pick.scripts, [&] { return view_; }), false);
    EXPECT_EQ(evaluate("window.__PELLORA_LAST_FOLDER_PICK__"), "before");
}

}  // namespace
}  // namespace pellora
