/*
 * Keeps every default in one in-memory dictionary, loaded from the file at construction, and
 * rewrites the whole file on each change. Setters and removeObject go through synchronize, which
 * serializes the document to XML and hands it to the writer at once. setStringWritingLater hands
 * the same text to the writer for a later write instead. Reads consult only the in-memory
 * dictionary, never the file.
 */
#include "platform/linux/store/PlistUserDefaults.h"

#include "base/Log.h"
#include "base/PropertyListText.h"
#include "platform/XdgPlaces.h"

namespace pellora {

PlistUserDefaults::PlistUserDefaults() : PlistUserDefaults(standardFile()) {}

// file_ is declared before values_ and writer_, so it is set before both read and capture it. A
// missing or corrupt file yields an empty dictionary.
PlistUserDefaults::PlistUserDefaults(std::filesystem::path file)
    : file_(std::move(file)),
      values_(PlistDocument::readDictionary(file_).value_or(PlistDocument())),
      writer_([path = file_](const std::string& contents) {
          if (PlistDocument::writeAtomically(path, contents)) return true;
          logLine("[shell] could not write user defaults to " + path.string());
          return false;
      }) {}

std::filesystem::path PlistUserDefaults::standardFile() {
    return XdgPlaces::current().preferencesFile();
}

std::optional<bool> PlistUserDefaults::boolForKey(const std::string& key) const {
    plist_t node = values_.item(key);
    // A key holding another type, such as a string, reads as absent rather than being converted.
    if (!node || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

std::optional<std::string> PlistUserDefaults::stringForKey(const std::string& key) const {
    return propertyListText(values_.item(key));
}

std::optional<UserDefaults::Data> PlistUserDefaults::dataForKey(const std::string& key) const {
    plist_t node = values_.item(key);
    if (!node || plist_get_node_type(node) != PLIST_DATA) return std::nullopt;
    char* bytes = nullptr;
    uint64_t length = 0;
    // libplist hands back its own buffer of the bytes, which is copied into Data and then freed.
    plist_get_data_val(node, &bytes, &length);
    Data result(bytes, bytes + length);
    free(bytes);
    return result;
}

void PlistUserDefaults::setBool(const std::string& key, bool value) {
    store(key, plist_new_bool(value ? 1 : 0));
}

void PlistUserDefaults::setString(const std::string& key, const std::string& value) {
    store(key, plist_new_string(value.c_str()));
}

void PlistUserDefaults::setData(const std::string& key, const Data& value) {
    store(key, plist_new_data(reinterpret_cast<const char*>(value.data()), value.size()));
}

void PlistUserDefaults::removeObject(const std::string& key) {
    values_.removeItem(key);
    synchronize();
}

void PlistUserDefaults::setStringWritingLater(const std::string& key, const std::string& value) {
    values_.setItem(key, plist_new_string(value.c_str()));
    // The change is in memory at once. If serialization fails, nothing is queued and the file
    // keeps its older contents.
    if (auto contents = values_.xml()) writer_.writeLater(std::move(*contents));
}

bool PlistUserDefaults::synchronize() {
    auto contents = values_.xml();
    // False when serialization or the write fails; the in-memory value stays set either way.
    return contents && writer_.writeNow(*contents);
}

void PlistUserDefaults::removePersistentDomain() {
    writer_.flush();  // a write still on its way must not bring the file back
    values_.clear();
    std::error_code error;
    // The error_code overload does not throw, so a file that is already gone is not a failure.
    std::filesystem::remove(file_, error);
}

void PlistUserDefaults::store(const std::string& key, plist_t value) {
    values_.setItem(key, value);
    synchronize();
}

}  // namespace pellora
