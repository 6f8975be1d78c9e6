/*
 * Tests that signForBrowserWorker turns a page origin and a {timestamp, message} pair into an HMAC
 * signature, using the key file named after the origin's port. It refuses the call when the
 * origin, the arguments or the key file fail its checks. The fixture writes key files into a
 * temporary support directory with a chosen mode and port, then calls the signer with a loopback
 * origin and fixed arguments. Each test compares the whole JSON answer: either
 * {"ok":true,"data":{"signature":hex}} or {"ok":false,"error":code}. The last test sends the same
 * request through the bridge's message handler, where the origin comes from the page's window.
 */
#include "bridge/BrowserWorkerSigning.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "integration/platform/TempHome.h"
#include "unit/bridge/BrowserBridgeFixture.h"

using namespace pellora;
using namespace pellora::testing;

namespace {

// Loopback origin on port 9700. The port matches the default key file name checked below, so the
// signer reads that file.
constexpr const char* kLocalEngine = "http://127.0.0.1:9700";
// A key of 64 hexadecimal digits. The cases below refuse 63 and 65.
constexpr const char* kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
// HMAC-SHA256 under the bytes 00..1f of "1700000000123|GET /tabs\n{"a":"é"}", from an
// implementation outside this code base.
constexpr const char* kSignature = "6e78c33b68755026f82a38e89535193b7f8bbcecef0d02ae8fc53128ed1b562c";
// The newline and the two-byte UTF-8 character make the signed bytes differ from a plain ASCII
// rendering.
const std::string kMessage = "GET /tabs\n{\"a\":\"\xc3\xa9\"}";

// Each test gets an empty temporary support directory. Key files are written into it before
// signing.
class BrowserWorkerSigningTest : public ::testing::Test {
protected:
    // Location of the key for `port` under the fixture's support directory. The default of 9700
    // matches kLocalEngine.
    std::filesystem::path keyFile(int port = 9700) const { return browserWorkerKeyFile(support.path(), port); }

    // Writes the bytes unchanged and creates the parent directory first, since the support
    // directory starts empty. The stream is a temporary that closes at the end of its statement,
    // so chmod then sets the exact mode instead of leaving it to the umask.
    void writeKey(const std::string& content, mode_t mode = 0600, int port = 9700) const {
        std::filesystem::create_directories(keyFile(port).parent_path());
        std::ofstream(keyFile(port), std::ios::binary) << content;
        ::chmod(keyFile(port).c_str(), mode);
    }

    // The support directory is passed as the root where the signer looks up the key file for the
    // origin's port.
    Json sign(const std::string& origin = kLocalEngine, Json args = Json{{"timestamp", 1700000000123},
                                                                        {"message", kMessage}}) const {
        return signForBrowserWorker(origin, args, support.path());
    }

    TempDir support;
};

// Each copy adds two bytes and one character, so 75001 copies make 150002 bytes.
std::string twoByteCharacters(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\xc3\xa9";
    return text;
}

// Both helpers build the complete answer, so EXPECT_EQ also fails on any extra field.
Json failure(const char* code) { return Json{{"ok", false}, {"error", code}}; }
Json signature(const std::string& hex) { return Json{{"ok", true}, {"data", {{"signature", hex}}}}; }

TEST_F(BrowserWorkerSigningTest, APrivateKeyFileSignsTheTimestampedMessage) {
    // Key files sit in one subdirectory and are named by port.
    EXPECT_EQ(keyFile(), support.path() / "desktop-browser-bridge" / "9700.key");
    writeKey(std::string(kKeyHex) + "\n");
    EXPECT_EQ(sign(), signature(kSignature));

    // White space around the key is no part of it, and hexadecimal digits have no case.
    std::string upper = kKeyHex;
    // The cast to unsigned char keeps std::toupper defined for every byte value.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Leading space and tab plus a trailing CRLF and an extra newline are all trimmed away.
    writeKey(" \t" + upper + "\r\n\n");
    EXPECT_EQ(sign(), signature(kSignature));
}

// A negative timestamp and a fraction are both accepted. The fraction is signed as a whole number,
// and the fixed signature pins down which one.
TEST_F(BrowserWorkerSigningTest, TheTimestampIsSignedAsAWholeNumber) {
    writeKey(kKeyHex);
    // Expected values from an implementation outside this code base.
    EXPECT_EQ(sign(kLocalEngine, Json{{"timestamp", -5}, {"message", ""}}),
              signature("f1af25088e496c46d95facf84dc063e77324a81844df202f83d3b96f6af9f259"));
    EXPECT_EQ(sign(kLocalEngine, Json{{"timestamp", 1.9}, {"message", "x"}}),
              signature("6cb77055d53c4d817d5677b8695b824592cbf635b4184dfb2dcdfd24b556d118"));
}

TEST_F(BrowserWorkerSigningTest, OnlyALoopbackPageWithAPortAndAWellFormedRequestMaySign) {
    writeKey(kKeyHex);
    // Keys exist for both ports used below, so no refusal in the table can come from an absent key
    // file.
    writeKey(kKeyHex, 0600, 443);
    struct Case {
        const char* origin;
        Json args;
        bool signs;
    };
    const Json good{{"timestamp", 1}, {"message", "x"}};
    const std::vector<Case> cases = {
        {"http://localhost:9700", good, true},
        {"http://LocalHost:9700", good, true},
        {"http://[::1]:9700", good, true},
        {"https://127.0.0.1:443", good, true},
        {"https://engine.example.com:9700", good, false},
        {"http://127.0.0.2:9700", good, false},
        {"http://localhost", good, false},
        {"http://localhost:0", good, false},
        {"not a url", good, false},
        {kLocalEngine, Json{{"timestamp", "1"}, {"message", "x"}}, false},
        {kLocalEngine, Json{{"message", "x"}}, false},
        {kLocalEngine, Json{{"timestamp", 1e300}, {"message", "x"}}, false},
        {kLocalEngine, Json{{"timestamp", 1}, {"message", 5}}, false},
        {kLocalEngine, Json{{"timestamp", 1}, {"message", std::string(150000, 'm')}}, true},
        {kLocalEngine, Json{{"timestamp", 1}, {"message", std::string(150001, 'm')}}, false},
        // The limit counts bytes: 75,001 two-byte characters are over it.
        {kLocalEngine, Json{{"timestamp", 1}, {"message", twoByteCharacters(75001)}}, false},
    };
    // Successful cases only check "ok", since each argument set has its own signature.
    for (const auto& c : cases) {
        const Json answer = sign(c.origin, c.args);
        if (c.signs) {
            // The args dump is cut to 80 characters so the long-message cases do not flood the
            // failure output.
            EXPECT_EQ(answer["ok"], true) << c.origin << " " << c.args.dump().substr(0, 80);
        } else {
            EXPECT_EQ(answer, failure("invalid_browser_worker_request")) << c.origin << " " << c.args.dump().substr(0, 80);
        }
    }
}

TEST_F(BrowserWorkerSigningTest, KeyFilesTheWorkerDidNotLeaveProperlyAreRefused) {
    // The directory holding every port's key file. It is emptied before each case.
    const auto dir = keyFile().parent_path();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* error;
    };
    // Two outcomes: a file that is absent, loosely permitted, the wrong length, empty, not UTF-8,
    // linked, not regular or oversized counts as no key. A right-length key with a non-hex
    // character is an invalid key. Length is counted in characters: 63 digits plus é is 65 bytes
    // but 64 characters, so it reaches the hex check, while 62 digits plus two bytes that are not
    // UTF-8 do not.
    const std::vector<Case> cases = {
        {"missing", [] {}, "browser_worker_not_initialized"},
        {"readable by others", [&] { writeKey(kKeyHex, 0644); }, "browser_worker_not_initialized"},
        {"writable by the group", [&] { writeKey(kKeyHex, 0620); }, "browser_worker_not_initialized"},
        {"63 digits", [&] { writeKey(std::string(kKeyHex).substr(1)); }, "browser_worker_not_initialized"},
        {"65 digits", [&] { writeKey(std::string(kKeyHex) + "0"); }, "browser_worker_not_initialized"},
        {"empty", [&] { writeKey(""); }, "browser_worker_not_initialized"},
        {"not UTF-8", [&] { writeKey(std::string(kKeyHex).substr(2) + "\xff\xfe"); }, "browser_worker_not_initialized"},
        {"63 digits and a g", [&] { writeKey(std::string(kKeyHex).substr(1) + "g"); }, "invalid_browser_worker_key"},
        {"a space inside", [&] { writeKey(std::string(kKeyHex).substr(0, 31) + " " + std::string(kKeyHex).substr(32)); },
         "invalid_browser_worker_key"},
        {"a wide character", [&] { writeKey(std::string(kKeyHex).substr(1) + "\xc3\xa9"); }, "invalid_browser_worker_key"},
        {"a link to a good key",
         [&] {
             // The link target is a valid 0600 key for port 1, so the refusal comes from the link
             // itself.
             writeKey(kKeyHex, 0600, 1);
             std::filesystem::create_symlink(keyFile(1), keyFile());
         },
         "browser_worker_not_initialized"},
        {"a directory", [&] { std::filesystem::create_directories(keyFile()); }, "browser_worker_not_initialized"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(keyFile().c_str(), 0600), 0); }, "browser_worker_not_initialized"},
        {"a sparse gigabyte",
         [&] {
             writeKey(kKeyHex);
             // Extending a valid key to 1 GiB makes the file sparse, so it costs no disk space.
             // The timing check below then shows the file is not read in full.
             ASSERT_EQ(::truncate(keyFile().c_str(), 1L << 30), 0);
         },
         "browser_worker_not_initialized"},
    };
    for (const auto& c : cases) {
        // Removing the whole directory clears a FIFO, link or directory left by the previous case.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        c.arrange();
        // A FIFO opened for reading with no writer would block, so each case must answer within
        // one second.
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(sign(), failure(c.error)) << c.name;
        // Neither a FIFO without a writer nor a huge file holds the main thread up.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << c.name;
    }
}

// The bridge signs only for the page of its own window's origin: a remote Engine's page is
// refused before any key file is looked at.
class BrowserWorkerSigningBridgeTest : public BrowserBridgeTest {};

TEST_F(BrowserWorkerSigningBridgeTest, TheBridgeSignsForItsOwnOrigin) {
    // The key sits under the bridge fixture's own support directory, for the window's port.
    const std::filesystem::path key = browserWorkerKeyFile(applicationSupport(), 9700);
    std::filesystem::create_directories(key.parent_path());
    // Without mode 0600 the signer would treat the file as no key and answer
    // browser_worker_not_initialized.
    std::ofstream(key) << kKeyHex << "\n";
    ::chmod(key.c_str(), 0600);
    Json body = requestBody("browser.agentSign");
    body["args"] = Json{{"timestamp", 1700000000123}, {"message", kMessage}};

    // This handler belongs to a window showing the loopback engine, and the message below carries
    // the matching security origin.
    handler = makeHandler(std::nullopt, "http://127.0.0.1:9700");
    ScriptMessage local = pageMessage(body);
    local.securityOrigin = SecurityOrigin{"http", "127.0.0.1", 9700};
    post(local);
    prove();
    ASSERT_EQ(answers().size(), 1u);
    EXPECT_EQ(answers().back()["response"], signature(kSignature));

    handler = makeHandler(std::string("0f8fad5b-d9cb-469f-a165-70867728950e"));  // https://engine.test
    // A new request id keeps the second answer apart from the first one in answers().
    body["requestId"] = "r2";
    post(body);
    prove();
    ASSERT_EQ(answers().size(), 2u);
    EXPECT_EQ(answers().back()["response"], failure("invalid_browser_worker_request"));
}

}  // namespace
