/*
 * Maps a reported locale to one of the nine codes in kDesktopLanguages and keeps it in the user
 * defaults. normalizeLanguage checks the length, splits and lowercases the locale, folds Chinese
 * into "zh" or "zh-HK", and accepts only codes that desktopLanguageIndex finds. desktopLanguage
 * normalises the stored value again on every read, and setDesktopLocale writes the value and posts
 * the change notification. textRecordIndex is a looser, case-sensitive mapping that picks the
 * record of a text table.
 */
#include "texts/DesktopLanguage.h"

#include <algorithm>
#include <vector>

#include "base/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace pellora {

namespace {

// The limit is compared with characterCount, not bytes, so a 35-character locale of three-byte
// characters (105 bytes) still passes.
constexpr std::size_t kMaxLocaleLength = 35;

// The length in characters (Unicode scalars) of UTF-8 text: every byte that does not
// continue a sequence starts a character. A page may report any string, so a long
// non-ASCII one must be measured as the user would count it, not in bytes.
std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Splits on '-' and '_', lowercases ASCII letters only and drops empty pieces: "zh__Hant-" gives
// {"zh", "hant"} and "--" gives an empty list.
std::vector<std::string> lowerComponents(std::string_view locale) {
    std::vector<std::string> components;
    std::string current;
    for (char c : locale) {
        if (c == '-' || c == '_') {
            if (!current.empty()) components.push_back(std::move(current));
            // After std::move, current is in a valid but unspecified state, so it is cleared
            // before it collects the next piece.
            current.clear();
        } else {
            current.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
        }
    }
    if (!current.empty()) components.push_back(std::move(current));
    return components;
}

}  // namespace

std::optional<std::string> normalizeLanguage(std::string_view locale) {
    if (characterCount(locale) > kMaxLocaleLength) return std::nullopt;
    auto components = lowerComponents(locale);
    if (components.empty()) return std::nullopt;
    std::string code = components.front();
    // Chinese is the only language split by script or region: any component "hant", "hk" or "tw"
    // selects the traditional record, so zh_Hant_CN gives "zh-HK" and zh-Hans-CN gives "zh".
    if (code == "zh") {
        bool traditional = std::any_of(components.begin(), components.end(), [](const std::string& c) {
            return c == "hant" || c == "hk" || c == "tw";
        });
        code = traditional ? "zh-HK" : "zh";
    }
    // Other first components must match a code exactly: "pt-BR" gives "pt", "EN" gives "en", and a
    // code such as "yue" is rejected.
    if (!desktopLanguageIndex(code)) return std::nullopt;
    return code;
}

std::string desktopLanguage() {
    // Normalising on read means a stored value that is no longer supported falls back to English
    // instead of reaching a text table.
    auto stored = UserDefaults::standard().stringForKey(std::string(kDesktopLocaleKey));
    if (stored) {
        if (auto code = normalizeLanguage(*stored)) return *code;
    }
    return "en";
}

bool setDesktopLocale(const std::string& locale, UserDefaults& defaults) {
    auto code = normalizeLanguage(locale);
    if (!code) return false;
    const std::string key(kDesktopLocaleKey);
    // When the stored value already equals the normalised code, the write and the notification are
    // skipped, so reporting "en_US" after "en-GB" posts nothing.
    if (defaults.stringForKey(key) == code) return true;
    defaults.setStringWritingLater(key, *code);
    NotificationCenter::defaultCenter().post(std::string(kLanguageDidChangeNotification));
    return true;
}

// The position found here is the record index into every text table, so the order of
// kDesktopLanguages must match the order of the records.
std::optional<std::size_t> desktopLanguageIndex(std::string_view code) {
    auto found = std::find(kDesktopLanguages.begin(), kDesktopLanguages.end(), code);
    if (found == kDesktopLanguages.end()) return std::nullopt;
    return static_cast<std::size_t>(found - kDesktopLanguages.begin());
}

// This does not split or lowercase: "zh-Hant" and "zh_TW" select "zh-HK", but "zh-hant" selects
// "zh", and "de-CH" selects "de". A code shorter than two characters is taken whole, and anything
// not found maps to 0, which is English.
std::size_t textRecordIndex(std::string_view code) {
    std::string_view record = code.substr(0, 2);
    if (code.starts_with("zh")) {
        bool traditional = code.find("Hant") != std::string_view::npos ||
                           code.find("HK") != std::string_view::npos ||
                           code.find("TW") != std::string_view::npos;
        record = traditional ? "zh-HK" : "zh";
    }
    return desktopLanguageIndex(record).value_or(0);
}

}  // namespace pellora
