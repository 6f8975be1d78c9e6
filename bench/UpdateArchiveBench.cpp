// Verifying and unpacking a 100 MiB update archive, against the command-line tools doing
// the same work on the same file in the same run: `openssl pkeyutl -verify -rawin` for the
// Ed25519 signature, then `tar -xJf`. Target: at most 1.1x the tools' time. Then the same
// work on a worker while the main loop ticks every millisecond, and the archive's download
// over loopback HTTP into a file as the updater fetches it: the longest gap between ticks,
// against the same loop left idle (target: no gap over 16 ms, one frame).
#include <archive.h>
#include <archive_entry.h>
#include <glib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "MainLoopStall.h"
#include "PageServer.h"
#include "base/Base64.h"
#include "base/Task.h"
#include "base/Uuid.h"
#include "platform/WorkQueue.h"
#include "platform/linux/glib/GLibEventLoop.h"
#include "platform/linux/net/CurlHttpClient.h"
#include "platform/posix/ThreadWorkQueue.h"
#include "update/UpdateArchive.h"

using namespace pellora;
using Clock = std::chrono::steady_clock;

namespace {

// Each of the three rounds times one run of the command-line tools and one of ours; the reported
// figure is the median of the three.
constexpr int kRounds = 3;

// Paths and signing data shared by every measurement. The key stays empty until sign fills it, so
// sign must run before any unpack.
struct Fixture {
    // A fresh UUID in the directory name keeps runs from colliding, and main removes the whole
    // tree at the end.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("pellora-update-bench-" + makeUuidString());
    std::filesystem::path archive = dir / "update.tar.xz";
    UpdateItem item;
    std::optional<Ed25519Verifier> key;
};

// Binary-like content: mostly incompressible, with runs that compress, as executables
// and libraries are.
std::string content(std::mt19937_64& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        // Every fourth 4096-byte block is one byte repeated, so it compresses well; the rest is
        // random. For example, i = 16384 falls in block 4, which is filled with the byte 4. Block
        // 5 gets random words.
        const auto value = (i / 4096) % 4 == 0 ? 0x0101010101010101ull * (i / 4096 % 256) : random();
        // Eight bytes are written per step, so a size that is not a multiple of 8 leaves its last
        // bytes zero. Every size used here is a multiple of 8.
        std::memcpy(bytes.data() + i, &value, 8);
    }
    return bytes;
}

void writeArchive(const std::filesystem::path& file) {
    // The writer is freed by archive_write_free even if a later step returns early.
    std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
    archive_write_set_format_pax_restricted(writer.get());
    archive_write_add_filter_xz(writer.get());
    archive_write_set_filter_option(writer.get(), "xz", "compression-level", "1");
    archive_write_open_filename(writer.get(), file.c_str());
    // A fixed seed makes the archive's bytes the same on every run, so timings can be compared
    // between runs.
    std::mt19937_64 random(7);
    auto add = [&](const std::string& path, unsigned mode, const std::string& data) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), path.c_str());
        archive_entry_set_mode(entry.get(), mode);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
        // The header carries the size set above, so the data written next must be exactly that
        // long. Directory entries have size 0 and get no data.
        archive_write_header(writer.get(), entry.get());
        if (!data.empty()) archive_write_data(writer.get(), data.data(), data.size());
    };
    add("Pellora.app/", AE_IFDIR | 0755, "");
    add("Pellora.app/Contents/", AE_IFDIR | 0755, "");
    add("Pellora.app/Contents/Info.plist", AE_IFREG | 0644,
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>Pellora</string>"
        "<key>CFBundleIdentifier</key><string>com.pellora.shell</string><key>CFBundleVersion</key>"
        "<string>2.0.0</string></dict></plist>");
    add("Pellora.app/Contents/MacOS/", AE_IFDIR | 0755, "");
    add("Pellora.app/Contents/MacOS/Pellora", AE_IFREG | 0755, content(random, 40 * 1024 * 1024));
    add("Pellora.app/Contents/Resources/", AE_IFDIR | 0755, "");
    // About 130 MiB of content, three quarters incompressible: an archive of about 100 MiB.
    for (int i = 0; i < 230; ++i) {
        // The total is 40 MiB plus 230 × 400 KiB, about 89.8 MiB, which gives the roughly 130 MiB
        // of content.
        add("Pellora.app/Contents/Resources/file" + std::to_string(i), AE_IFREG | 0644, content(random, 400 * 1024));
    }
    archive_write_close(writer.get());
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The whole file is read into memory because sign passes it to the one-shot Ed25519 call.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Signs the archive with a new key; writes the key and the signature for openssl too.
void sign(Fixture& fixture) {
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                  EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    EVP_PKEY_keygen_init(context.get());
    // Creates a new Ed25519 key pair for each run.
    EVP_PKEY_keygen(context.get(), &raw);
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(raw, EVP_PKEY_free);

    const std::string bytes = readFile(fixture.archive);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> signing(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, so the digest is null and the message is signed whole by
    // EVP_DigestSign.
    EVP_DigestSignInit(signing.get(), nullptr, nullptr, nullptr, key.get());
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    EVP_DigestSign(signing.get(), signature, &length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // The raw 64-byte signature is the file given to openssl's -sigfile.
    std::ofstream(fixture.dir / "signature.bin", std::ios::binary).write(reinterpret_cast<char*>(signature), 64);

    unsigned char publicKey[32];
    std::size_t publicLength = sizeof publicKey;
    // Our verifier takes the raw 32-byte public key in base64. openssl takes the same key as PEM,
    // written below.
    EVP_PKEY_get_raw_public_key(key.get(), publicKey, &publicLength);
    FILE* pem = std::fopen((fixture.dir / "public.pem").c_str(), "w");
    PEM_write_PUBKEY(pem, key.get());
    std::fclose(pem);

    fixture.item.version = "2.0.0";
    fixture.item.archiveLength = bytes.size();
    fixture.item.archiveSignature = base64Encode(std::string_view(reinterpret_cast<char*>(signature), 64));
    fixture.key = Ed25519Verifier::fromBase64(base64Encode(std::string_view(reinterpret_cast<char*>(publicKey), 32)));
}

double seconds(const std::function<void()>& work) {
    const auto started = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// Both tools run in one shell. Because of &&, tar starts only after the verification succeeds. The
// measured time also includes starting the shell.
double toolsOnce(const Fixture& fixture, const std::filesystem::path& out) {
    std::filesystem::create_directories(out);
    const std::string command = "openssl pkeyutl -verify -pubin -inkey " + (fixture.dir / "public.pem").string() +
                                " -rawin -in " + fixture.archive.string() + " -sigfile " +
                                (fixture.dir / "signature.bin").string() + " >/dev/null && tar -xJf " +
                                fixture.archive.string() + " -C " + out.string();
    int status = 0;
    const double took = seconds([&] { status = std::system(command.c_str()); });
    // A failure is printed but the time is still returned, so the ratio would include a run that
    // did not finish.
    if (status != 0) std::fprintf(stderr, "the tools failed (%d)\n", status);
    return took;
}

double oursOnce(const Fixture& fixture, const std::filesystem::path& out) {
    // Times the same verify-and-unpack work as the tools, in this process.
    return seconds([&] { UpdateArchive::unpack(fixture.archive, fixture.item, *fixture.key, out, "1.0.0"); });
}

// `out` is taken by value and copied into the lambda, because main passes a temporary path that
// would be gone before the worker runs.
Task<void> unpackOnWorker(WorkQueue& queue, const Fixture& fixture, std::filesystem::path out, bool& done) {
    co_await offload(queue, [&fixture, out](WorkContext& context) {
        UpdateArchive::unpack(fixture.archive, fixture.item, *fixture.key, out, "1.0.0",
                              [&context] { return context.isCancelled(); });
    });
    // The caller's stall loop watches this flag and stops once it is set.
    done = true;
}

// The archive fetched from a loopback server into a file, as the updater downloads it, with
// its progress on the main loop: the longest gap between ticks meanwhile.
double downloadStall(const Fixture& fixture) {
    std::ifstream in(fixture.archive, std::ios::binary);
    // The server holds the whole archive in memory and serves it over loopback.
    bench::PageServer server(std::string((std::istreambuf_iterator<char>(in)), {}), "application/x-xz");
    CurlHttpClient http;
    HttpRequest request{server.url()};
    // The body goes to a file, as the updater downloads it, rather than into memory.
    request.bodyFile = fixture.dir / "downloaded.tar.xz";
    request.onProgress = [](std::uint64_t) {};
    bool done = false;
    http.get(request, [&done](HttpResult result) {
        if (result.error) std::fprintf(stderr, "download failed: %s\n", result.error->description.c_str());
        done = true;
    });
    // Measures tick gaps until the completion callback sets done, including when the download
    // fails.
    return largestTickGapMs([&] { return !done; });
}

}  // namespace

int main() {
    Fixture fixture;
    std::filesystem::create_directories(fixture.dir);
    writeArchive(fixture.archive);
    sign(fixture);
    std::printf("archive: %.1f MiB\n", static_cast<double>(fixture.item.archiveLength) / (1024 * 1024));

    std::vector<double> tools, ours;
    // Tools and ours alternate in each round, and each output directory is removed before the next
    // extraction, so both always unpack into an empty directory.
    for (int round = 0; round < kRounds; ++round) {
        tools.push_back(toolsOnce(fixture, fixture.dir / "tools"));
        std::filesystem::remove_all(fixture.dir / "tools");
        ours.push_back(oursOnce(fixture, fixture.dir / "ours"));
        std::filesystem::remove_all(fixture.dir / "ours");
    }
    const double toolsMedian = bench::median(tools);
    const double oursMedian = bench::median(ours);
    // A ratio above 1 means ours was slower. For example, 2.2 s against 2.0 s gives 1.10, which
    // just meets the target.
    std::printf("verify + unpack: %.3f s vs openssl pkeyutl + tar -xJf %.3f s (ratio %.2f; target <= 1.10)\n",
                oursMedian, toolsMedian, oursMedian / toolsMedian);

    GLibEventLoop loop;
    MainLoopScope scope(loop);
    ThreadWorkQueue queue(WorkQueue::Priority::standard);
    bool done = false;
    const auto started = Clock::now();
    spawn(unpackOnWorker(queue, fixture, fixture.dir / "worker", done));
    const double busyGap = largestTickGapMs([&] { return !done; });
    // The idle window lasts as long as the busy run took. If verifying and unpacking took 3 s, the
    // loop then idles for another 3 s.
    const auto idleUntil = Clock::now() + (Clock::now() - started);
    // This gives the gap the loop shows with no work running, as a baseline for busyGap.
    const double idleGap = largestTickGapMs([&] { return Clock::now() < idleUntil; });
    std::printf("longest main-loop stall while verifying and unpacking: %.1f ms vs %.1f ms idle "
                "(target: no gap over 16 ms)\n",
                busyGap, idleGap);

    const double downloadGap = downloadStall(fixture);
    std::printf("longest main-loop stall while downloading it: %.1f ms (target: no gap over 16 ms)\n", downloadGap);

    std::filesystem::remove_all(fixture.dir);
    // Exits 0 only when all three targets are met. The idle gap is printed for comparison but not
    // checked. For example, a ratio of 1.05, a busy gap of 12 ms and a download gap of 20 ms exits
    // 1.
    return oursMedian / toolsMedian <= 1.1 && busyGap <= 16 && downloadGap <= 16 ? 0 : 1;
}
