// A session file shared by the windows of one profile, written away from the main thread.
#include "browser/SessionStore.h"

#include <gtest/gtest.h>

#include "base/Files.h"
#include "fakes/FakeSnapshotFileWriter.h"
#include "integration/platform/TempHome.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

class SessionStoreTest : public ::testing::Test {
protected:
    Json onDisk() const { return Json::parse(readWholeFile(path, 1 << 20).bytes, nullptr, false); }

    TempDir root;
    std::filesystem::path path = root.path() / "tabs.json";
    FakeSnapshotFileWriter* writer = nullptr;
    SessionStore store{path, [this] {
                           auto made = std::make_unique<FakeSnapshotFileWriter>(path);
                           writer = made.get();
                           return made;
                       }()};
};

SessionTab tab(const std::string& id, const std::string& url) { return SessionTab{id, url, "", false, false, false}; }

TEST_F(SessionStoreTest, ChangesMadeWhileAWriteIsOnItsWayBuildOnIt) {
    store.save({tab("a", "https://a.example/")});
    ASSERT_TRUE(writer->isWriting());
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is written on the main thread";

    // Another window saves before the first write landed: both tabs reach the file.
    store.save({tab("b", "https://b.example/")});
    EXPECT_TRUE(store.writeRestoreGuard("c", "armed", "https://c.example/", "C"));
    writer->land();
    const Json file = onDisk();
    EXPECT_EQ(file["a"]["url"], "https://a.example/");
    EXPECT_EQ(file["b"]["url"], "https://b.example/");
    EXPECT_EQ(file["c"]["restore_guard"], "armed");

    // Once nothing is on its way, the file is what counts, whoever changed it.
    ASSERT_TRUE(writeFileAtomically(path, R"({"d":{"url":"https://d.example/","title":"","restore_guard":"clean"}})", 0600));
    EXPECT_EQ(store.contents().object.size(), 1u);
}

TEST_F(SessionStoreTest, AFailedWriteMakesTheNextGuardFail) {
    store.save({tab("a", "https://a.example/")});
    writer->failNext = true;
    writer->land();
    // The guard might never reach the file: a tab must not load as if it had.
    EXPECT_FALSE(store.writeRestoreGuard("a", "armed", "https://a.example/", "A"));
    writer->failNext = false;
    writer->land();
    EXPECT_TRUE(store.writeRestoreGuard("a", "clean", std::nullopt, std::nullopt));
    store.flush();
    EXPECT_EQ(onDisk()["a"]["restore_guard"], "clean");
}

}  // namespace
