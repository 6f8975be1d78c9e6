/*
 * Builds a folder pick as page scripts. Entries are appended as JSON objects to part_, a JSON
 * array text that starts as "[". Once a part reaches partBytes_, it is closed into a script that
 * stores the parsed array at its index under this pick's global key. finish adds the last part,
 * checks that every index arrived, removes the key and publishes the flattened entries with the
 * root name. abandon removes the key from the page when parts had already been handed over.
 */
#include "windows/FolderPickScripts.h"

#include <atomic>
#include <utility>

#include "base/Json.h"

namespace pellora {

namespace {

// Every pick's parts wait in the page under a key of their own, so that two picks delivered
// at once never mix.
std::atomic<std::uint64_t> nextPickKey{1};

}  // namespace

// Each instance takes the next counter value, so its Symbol.for key differs from every other pick
// in this process.
FolderPickScripts::FolderPickScripts(std::size_t partBytes, const FolderPick::PartScript& partScript,
                                     std::vector<std::string>& scripts)
    : key_("const key = Symbol.for('pellora.folderPick." + std::to_string(nextPickKey++) + "');\n"),
      partBytes_(partBytes), partScript_(partScript), scripts_(scripts) {}

void FolderPickScripts::add(const std::string& name, std::int64_t size, std::int64_t mtimeMs,
                            const std::string& relativePath) {
    // A size above 1 means the part holds at least one entry, so no empty part is closed. The
    // threshold is checked before appending, so a part can exceed partBytes_ by one entry: with
    // 100 bytes and a 120-byte part, the next entry starts a fresh part.
    if (part_.size() > 1 && part_.size() >= partBytes_) closePart();
    if (part_.size() > 1) part_ += ',';
    part_ += R"({"name":)";
    part_ += Json(name).dump();
    part_ += R"(,"size":)";
    part_ += std::to_string(size);
    part_ += R"(,"mtimeMs":)";
    part_ += std::to_string(mtimeMs);
    part_ += R"(,"relativePath":)";
    part_ += Json(relativePath).dump();
    part_ += '}';
}

void FolderPickScripts::finish(const std::string& rootName) {
    // With 2 parts closed, the last goes to index 2, and the page expects exactly 3 parts with
    // none missing.
    const std::string count = std::to_string(closed_ + 1);
    scripts_.push_back(firstLine() + "const rootName = " + Json(rootName).dump() + ";\n" + key_ +
                       "const parts = window[key] || [];\n"
                       "delete window[key];\n"
                       "parts[" + count + " - 1] = JSON.parse(part);\n"
                       "if (parts.length !== " + count + " || parts.includes(undefined))\n"
                       "    throw new Error('The folder pick reached the page incomplete.');\n"
                       "window.__PELLORA_LAST_FOLDER_PICK__ = {rootName, entries: parts.flat()};");
}

void FolderPickScripts::abandon() {
    // Without partScript_, closed parts went into scripts_ and never reached the page, so there is
    // nothing to delete.
    if (closed_ > 0 && partScript_) partScript_(key_ + "delete window[key];");
}

std::string FolderPickScripts::firstLine() {
    part_ += ']';
    // The array is embedded as a JSON string literal, which the page hands to JSON.parse.
    std::string line = "const part = " + Json(part_).dump() + ";\n";
    part_ = "[";
    return line;
}

void FolderPickScripts::closePart() {
    // closed_++ gives this part its index and counts it.
    std::string script = firstLine() + key_ + "(window[key] || (window[key] = []))[" + std::to_string(closed_++) +
                         "] = JSON.parse(part);";
    if (partScript_) partScript_(std::move(script));
    else scripts_.push_back(std::move(script));
}

}  // namespace pellora
