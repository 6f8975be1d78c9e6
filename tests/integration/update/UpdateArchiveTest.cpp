// Update archives: checked before anything is unpacked, unpacked with every entry kept
// inside, and accepted only as a higher Pellora.app.
#include <gtest/gtest.h>

#include "integration/platform/TempHome.h"
#include "integration/update/UpdateArchiveFixture.h"
#include "platform/UpdaterError.h"
#include "update/UpdateArchive.h"

namespace pellora {
namespace {

using testing::ArchiveEntry;
using testing::bundleEntries;
using testing::TestSigner;

// Each test has its own temporary folder and key. SetUp creates only the staging folder, so
// destination() exists only if unpack created it.
class UpdateArchiveTest : public ::testing::Test {
protected:
    std::filesystem::path archive() const { return dir_.path() / "update.tar.xz"; }
    std::filesystem::path destination() const { return dir_.path() / "staging" / "unpacked"; }

    void SetUp() override { std::filesystem::create_directories(dir_.path() / "staging"); }

    // Length and signature come from the file's bytes at this call. Damage done before the call is
    // signed and matches the length; damage done after it is not.
    UpdateItem itemFor(const std::filesystem::path& file, const TestSigner& signer) const {
        UpdateItem item;
        item.version = "2.0.0";
        item.displayVersion = "2.0";
        item.archiveUrl = "https://example.com/update.tar.xz";
        item.archiveLength = std::filesystem::file_size(file);
        item.archiveSignature = signer.signFile(file);
        return item;
    }

    // Always verifies with signer_'s public key, so an item signed by another TestSigner must be
    // refused. "1.0.0" is the version the archive's bundle has to exceed.
    std::filesystem::path unpack(const UpdateItem& item) const {
        const auto key = Ed25519Verifier::fromBase64(signer_.publicKeyBase64());
        return UpdateArchive::unpack(archive(), item, *key, destination(), "1.0.0");
    }

    // Nothing but the archive and the empty staging folder is left in the test folder.
    void expectNothingWritten() const {
        EXPECT_FALSE(std::filesystem::exists(destination()));
        std::vector<std::string> names;
        // Walks the whole test folder recursively, so leftovers anywhere, including partial unpack
        // folders inside staging, show up in the list.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
            names.push_back(entry.path().lexically_relative(dir_.path()).string());
        }
        // Sorted because the order of directory iteration is unspecified.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"staging", "update.tar.xz"}));
    }

    testing::TempDir dir_;
    TestSigner signer_;
};

TEST_F(UpdateArchiveTest, SignedBundleIsUnpackedWithItsLinksInside) {
    auto entries = bundleEntries("2.0.0");
    // alias.html resolves inside Resources. up.html climbs to Contents/Info.plist, which is still
    // inside the bundle, so both links must be accepted.
    entries.push_back({"Pellora.app/Contents/Resources/alias.html", AE_IFLNK | 0777, "", "splash.html"});
    entries.push_back({"Pellora.app/Contents/Resources/up.html", AE_IFLNK | 0777, "", "../Info.plist"});
    // A hard link whose target is written from the archive root, as tar stores hard links.
    entries.push_back({"Pellora.app/Contents/Resources/copy.html", AE_IFREG | 0644, "",
                       "Pellora.app/Contents/Resources/splash.html", true});
    testing::writeTarXz(archive(), entries);

    const auto bundle = unpack(itemFor(archive(), signer_));

    // unpack returns the path of the single top-level bundle under destination().
    EXPECT_EQ(bundle, destination() / "Pellora.app");
    EXPECT_EQ(TestSigner::readFile(bundle / "Contents/MacOS/Pellora"), "#!/bin/sh\necho 2.0.0\n");
    // Masked with perms::all so only the permission bits are compared: the executable must keep
    // its 0755 mode.
    EXPECT_EQ(std::filesystem::status(bundle / "Contents/MacOS/Pellora").permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0755));
    // Reading through the symbolic link and through the hard link must both give splash.html's
    // content.
    EXPECT_EQ(TestSigner::readFile(bundle / "Contents/Resources/alias.html"), "<p>2.0.0</p>");
    EXPECT_EQ(TestSigner::readFile(bundle / "Contents/Resources/copy.html"), "<p>2.0.0</p>");
}

TEST_F(UpdateArchiveTest, ArchivesThatFailTheirChecksAreRefusedBeforeAnythingStays) {
    // Decides when the archive is damaged relative to signing: before it (truncatedAndSigned),
    // after it (truncatedDownload), only in the feed (longerInFeed), by another key (otherKey), or
    // by a different compression (gzip).
    enum class Damage { none, otherKey, truncatedDownload, truncatedAndSigned, longerInFeed, gzip };
    struct Case {
        const char* name;
        std::vector<ArchiveEntry> extra;  // added to a good 2.0.0 bundle
        Damage damage;
        const char* reason;
        // bundleVersion goes into the bundle's plist and script, and itemVersion into the feed
        // item. Setting `bundle` to false drops the standard entries, so only `extra` is archived.
        std::string bundleVersion = "2.0.0";
        bool bundle = true;
        std::string itemVersion = "2.0.0";
    };
    // The first case adds an escaping entry to an archive signed by another key; the expected
    // reason is the signature, so signatures are checked before any path. For "not higher", the
    // bundle and the feed are both 1.0.0, against the installed 1.0.0.
    const Case cases[] = {
        {"signed by another key, with an entry that would escape", {{"Pellora.app/../../evil", AE_IFREG | 0644, "x"}},
         Damage::otherKey, "its signature does not match"},
        {"truncated download", {}, Damage::truncatedDownload, "bytes where the feed says"},
        {"truncated before signing", {}, Damage::truncatedAndSigned, "it is damaged"},
        {"longer in the feed", {}, Damage::longerInFeed, "bytes where the feed says"},
        {"gzip instead of xz", {}, Damage::gzip, "not a .tar.xz"},
        {"../ entry", {{"Pellora.app/../../evil", AE_IFREG | 0644, "x"}}, Damage::none, "leaves the archive"},
        {"absolute path", {{"/tmp/pellora-evil", AE_IFREG | 0644, "x"}}, Damage::none, "leaves the archive"},
        {"symlink out", {{"Pellora.app/Contents/out", AE_IFLNK | 0777, "", "../../../.."}}, Damage::none,
         "symbolic link \"Pellora.app/Contents/out\" points outside"},
        {"symlink out through another link",
         {{"Pellora.app/here", AE_IFLNK | 0777, "", "."}, {"Pellora.app/up", AE_IFLNK | 0777, "", "here/../.."}},
         Damage::none, "symbolic link \"Pellora.app/up\" points outside"},
        {"absolute symlink", {{"Pellora.app/etc", AE_IFLNK | 0777, "", "/etc"}}, Damage::none, "points outside"},
        {"hardlink out", {{"Pellora.app/passwd", AE_IFREG | 0644, "", "../../etc/passwd", true}}, Damage::none,
         "hard link \"Pellora.app/passwd\" points outside"},
        {"device file", {{"Pellora.app/null", AE_IFCHR | 0666}}, Damage::none, "device file, fifo or socket"},
        {"fifo", {{"Pellora.app/pipe", AE_IFIFO | 0644}}, Damage::none, "device file, fifo or socket"},
        {"setuid", {{"Pellora.app/Contents/MacOS/helper", AE_IFREG | 04755, "x"}}, Damage::none, "setuid or setgid"},
        {"setgid directory", {{"Pellora.app/Contents/shared/", AE_IFDIR | 02755}}, Damage::none, "setuid or setgid"},
        {"two top-level entries", {{"Other.app/", AE_IFDIR | 0755}}, Damage::none, "exactly one Pellora.app"},
        {"entry written twice", {{"Pellora.app/Contents/MacOS/Pellora", AE_IFLNK | 0777, "", "../Info.plist"}},
         Damage::none, "\"Pellora.app/Contents/MacOS/Pellora\" appears twice"},
        {"not higher", {}, Damage::none, "is not higher than 1.0.0", "1.0.0", true, "1.0.0"},
        {"not the feed's version", {}, Damage::none, "is not the feed's 2.0.0", "2.1.0"},
        {"another layout", {{"Pellora/Contents/", AE_IFDIR | 0755}}, Damage::none, "exactly one Pellora.app", "2.0.0",
         false},
    };
    // Every case rewrites the same archive path. Each case's expectNothingWritten check relies on
    // the previous case having left nothing behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entries = c.bundle ? bundleEntries(c.bundleVersion) : std::vector<ArchiveEntry>{};
        entries.insert(entries.end(), c.extra.begin(), c.extra.end());
        testing::writeTarXz(archive(), entries);
        // Replaces the xz archive with a gzip tar made by the system's tar, so the tar content is
        // readable but the compression is wrong.
        if (c.damage == Damage::gzip) {
            std::filesystem::remove(archive());
            ASSERT_EQ(std::system(("tar -czf " + archive().string() + " -C / etc/hostname").c_str()), 0);
        }
        if (c.damage == Damage::truncatedAndSigned) {
            // Halved before itemFor, so the length and signature match the truncated bytes and
            // only decompression can find the damage.
            std::filesystem::resize_file(archive(), std::filesystem::file_size(archive()) / 2);
        }
        const TestSigner other;
        auto item = itemFor(archive(), c.damage == Damage::otherKey ? other : signer_);
        // Cut by 10 bytes after signing, so the file no longer has the length the feed states.
        if (c.damage == Damage::truncatedDownload) std::filesystem::resize_file(archive(), item.archiveLength - 10);
        // The file stays intact, and the feed claims one byte more than it has.
        if (c.damage == Damage::longerInFeed) item.archiveLength += 1;
        // Set after signing; the signature covers only the archive bytes, so the version check is
        // reached on its own.
        item.version = c.itemVersion;

        // A normal return fails the case. Exceptions other than UpdaterError propagate and fail
        // the test.
        try {
            unpack(item);
            ADD_FAILURE() << "accepted";
        } catch (const UpdaterError& error) {
            EXPECT_EQ(error.code(), UpdaterError::archiveRefused);
            // The reason is matched as a substring of the localized text, which is printed when it
            // is missing.
            EXPECT_NE(error.localizedDescription().find(c.reason), std::string::npos) << error.localizedDescription();
        }
        expectNothingWritten();
        // The absolute-path case points at /tmp/pellora-evil, so every case checks that nothing
        // was written there.
        EXPECT_FALSE(std::filesystem::exists("/tmp/pellora-evil"));
    }
}

TEST_F(UpdateArchiveTest, DiskFillingUpWhileUnpackingFailsCleanly) {
    auto entries = bundleEntries("2.0.0");
    // 4 MiB, four times the file-size limit set below, filled with a computed pattern rather than
    // zeros.
    std::string large(4 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 2654435761u) >> 13);
    entries.push_back({"Pellora.app/Contents/Resources/large.bin", AE_IFREG | 0644, large});
    testing::writeTarXz(archive(), entries);
    const auto item = itemFor(archive(), signer_);

    std::string message;
    try {
        // Lives only inside the try block, so the limit is lifted before the assertions and
        // expectNothingWritten run. The small files fit under 1 MiB, and large.bin fails partway
        // through.
        testing::FileSizeLimit fullDisk(1024 * 1024);
        unpack(item);
    } catch (const UpdaterError& error) {
        message = error.localizedDescription();
    }

    // If unpack does not throw, `message` stays empty and this check fails.
    EXPECT_NE(message.find("writing Pellora.app/Contents/Resources/large.bin failed"), std::string::npos) << message;
    expectNothingWritten();
}

}  // namespace
}  // namespace pellora
