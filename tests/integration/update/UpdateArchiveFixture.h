// Builds update archives for tests: .tar.xz files written with libarchive from a list of
// entries, signed with an Ed25519 key made for the test. Test thread only.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <csignal>
#include <cstdint>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/Base64.h"

namespace pellora::testing {

// A feed of one release, 2.0.0 shown as "2.0", whose archive is at `archiveUrl`.
inline std::string oneReleaseFeed(const std::string& archiveUrl, std::uint64_t length, const std::string& signature) {
    // The length is written in decimal through std::to_string; the URL and signature are placed
    // into the attribute values as given, without XML escaping, so they must not contain quotes or
    // angle brackets.
    return "<rss version=\"2.0\" xmlns:pellora=\"https://pellora.invalid/update\"><channel><item>"
           "<pellora:version>2.0.0</pellora:version><pellora:shortVersionString>2.0</pellora:shortVersionString>"
           "<description>Faster</description><enclosure url=\"" + archiveUrl + "\" length=\"" +
           std::to_string(length) + "\" type=\"application/x-xz\" pellora:edSignature=\"" + signature +
           "\"/></item></channel></rss>";
}

// One tar entry as writeTarXz writes it; a brace list fills the fields in declaration order, so
// `{path, mode, data, link, true}` makes a hard link.
struct ArchiveEntry {
    std::string path;
    // Holds both the file type bits (AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR, AE_IFIFO) and the
    // permission bits, including setuid and setgid. writeTarXz tests the type through AE_IFMT.
    unsigned mode = AE_IFREG | 0644;
    // The entry's content. Its length becomes the entry size, so directories, links and special
    // files leave it empty and get size 0.
    std::string data;
    std::string link;  // the target of a symbolic link, or of a hard link when `hardlink`
    // When true, `link` becomes a hard-link target whatever the type bits in `mode` are. The
    // target is a path from the archive root, not from the link's folder.
    bool hardlink = false;
};

// Only the version and identifier vary. The executable name stays "Pellora", and both values are
// inserted as given, without escaping.
inline std::string infoPlist(const std::string& version, const std::string& identifier = "com.pellora.shell") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
           "<key>CFBundleExecutable</key><string>Pellora</string>"
           "<key>CFBundleIdentifier</key><string>" + identifier + "</string>"
           "<key>CFBundleVersion</key><string>" + version + "</string></dict></plist>";
}

// The entries of a bundle laid out as the build lays out Pellora.app.
inline std::vector<ArchiveEntry> bundleEntries(const std::string& version, const std::string& top = "Pellora.app") {
    // Each directory comes before its contents and carries a trailing slash. The executable is a
    // script that echoes the version, so a test can read back which bundle it got: "2.0.0" gives
    // "#!/bin/sh\necho 2.0.0\n".
    return {
        {top + "/", AE_IFDIR | 0755},
        {top + "/Contents/", AE_IFDIR | 0755},
        {top + "/Contents/Info.plist", AE_IFREG | 0644, infoPlist(version)},
        {top + "/Contents/MacOS/", AE_IFDIR | 0755},
        {top + "/Contents/MacOS/Pellora", AE_IFREG | 0755, "#!/bin/sh\necho " + version + "\n"},
        {top + "/Contents/Resources/", AE_IFDIR | 0755},
        {top + "/Contents/Resources/splash.html", AE_IFREG | 0644, "<p>" + version + "</p>"},
    };
}

// Writes the entries in list order as a restricted pax tar, xz-compressed, and replaces any file
// already at `file`.
inline void writeTarXz(const std::filesystem::path& file, const std::vector<ArchiveEntry>& entries) {
    // archive_write_free runs on every exit from this function and releases the writer.
    std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
    // libarchive needs the format and filter set before archive_write_open_filename, so these two
    // calls must stay first.
    archive_write_set_format_pax_restricted(writer.get());
    archive_write_add_filter_xz(writer.get());
    archive_write_open_filename(writer.get(), file.c_str());
    for (const auto& spec : entries) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), spec.path.c_str());
        archive_entry_set_mode(entry.get(), spec.mode);
        // The hard-link flag is tested first. An entry marked as a hard link with a regular-file
        // mode gets a hard-link target, and a symlink target is set only for AE_IFLNK entries that
        // are not hard links.
        if (spec.hardlink) {
            archive_entry_set_hardlink(entry.get(), spec.link.c_str());
        } else if ((spec.mode & AE_IFMT) == AE_IFLNK) {
            archive_entry_set_symlink(entry.get(), spec.link.c_str());
        }
        // Character-device entries get a fixed device number, so the header describes a complete
        // device node.
        if ((spec.mode & AE_IFMT) == AE_IFCHR) archive_entry_set_rdev(entry.get(), makedev(1, 3));
        // The size is taken from `data` for every type, so it must be set before the header is
        // written.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(spec.data.size()));
        archive_write_header(writer.get(), entry.get());
        // The content follows its own header. Entries with empty data write nothing after the
        // header.
        if (!spec.data.empty()) archive_write_data(writer.get(), spec.data.data(), spec.data.size());
    }
    // Closing flushes the xz stream and the tar trailer. The file is complete only after this
    // call.
    archive_write_close(writer.get());
}

// An Ed25519 key pair made for one test.
class TestSigner {
public:
    // Each instance generates a fresh key pair, so a signature from one TestSigner does not verify
    // under another's public key.
    TestSigner() {
        std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                      EVP_PKEY_CTX_free);
        EVP_PKEY* key = nullptr;
        EVP_PKEY_keygen_init(context.get());
        EVP_PKEY_keygen(context.get(), &key);
        key_.reset(key);
    }

    // An Ed25519 public key is 32 raw bytes, which are returned in base64, the form the tests pass
    // to Ed25519Verifier::fromBase64.
    std::string publicKeyBase64() const {
        unsigned char raw[32];
        std::size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_.get(), raw, &length);
        return base64Encode(std::string_view(reinterpret_cast<const char*>(raw), length));
    }

    // Ed25519 signs in one shot: EVP_DigestSignInit takes no digest, and a single EVP_DigestSign
    // covers all of `bytes`, giving a 64-byte signature in base64.
    std::string sign(std::string_view bytes) const {
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get());
        unsigned char signature[64];
        std::size_t length = sizeof signature;
        EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
        return base64Encode(std::string_view(reinterpret_cast<const char*>(signature), length));
    }

    // Signs the file's bytes as they are at the time of the call. Later changes to the file are
    // not covered by the signature.
    std::string signFile(const std::filesystem::path& file) const { return sign(readFile(file)); }

    // Reads the whole file in binary mode. A file that cannot be opened yields an empty string.
    static std::string readFile(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    // Null until the constructor stores the generated key; EVP_PKEY_free releases it.
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_{nullptr, EVP_PKEY_free};
};

// While alive, no file of this process may grow past `bytes`: a write beyond fails as it
// fails on a full disk, partway into the file. Process-wide; tests run one at a time.
class FileSizeLimit {
public:
    // SIGXFSZ is set to ignore first, and the old handler is kept. With the signal ignored, a
    // write past the limit returns an error instead of ending the process.
    explicit FileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft limit back.
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Restores the size limit before the signal handler, so no write can cross the limit while
    // SIGXFSZ has its previous action again.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, handler_);
    }
    // Copying is disabled so that only one object restores the saved limit and handler.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    // Initialised from std::signal's return value in the constructor's member list, before the
    // constructor body runs getrlimit.
    void (*handler_)(int);
};

}  // namespace pellora::testing
