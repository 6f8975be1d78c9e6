/*
 * Resolves a text by mapping a TextTable or TextMessage to its constant table and choosing the
 * record with textRecordIndex. The record comes from the stored desktop language unless a language
 * is passed in. The chosen entry is then copied out. Indexed tables check the entry index against
 * their count, while message tables are indexed by the record alone.
 */
#include "texts/LocalizedText.h"

#include <stdexcept>

#include "texts/DesktopLanguage.h"
#include "texts/TextTableData.h"

namespace pellora {

namespace {

const IndexedTexts& texts(TextTable table) {
    switch (table) {
    case TextTable::shell: return kShellTexts;
    case TextTable::menu: return kMenuTexts;
    case TextTable::terminal: return kTerminalTexts;
    case TextTable::connection: return kConnectionTexts;
    case TextTable::connectionPanel: return kConnectionPanelTexts;
    case TextTable::connectionSecurity: return kConnectionSecurityTexts;
    case TextTable::connectionEditor: return kConnectionEditorTexts;
    case TextTable::startup: return kStartupTexts;
    case TextTable::update: return kUpdateTexts;
    case TextTable::lifecycleError: return kLifecycleErrorTexts;
    case TextTable::lifecycleFailure: return kLifecycleFailureTexts;
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer, because
    // the switch returns for every listed enumerator.
    throw std::out_of_range("unknown text table");
}

const MessageTexts& texts(TextMessage message) {
    switch (message) {
    case TextMessage::compactWindowTitle: return kCompactWindowTitle;
    case TextMessage::updateFailed: return kUpdateFailedText;
    case TextMessage::updateFailedNoInstallation: return kUpdateFailedNoInstallationText;
    case TextMessage::updateIncomplete: return kUpdateIncompleteText;
    }
    throw std::out_of_range("unknown text message");
}

std::string entry(TextTable table, std::size_t index, std::size_t record) {
    const IndexedTexts& table_texts = texts(table);
    // Only the entry index needs checking, because the record comes from textRecordIndex and is
    // always a position 0 to 8 in kDesktopLanguages.
    if (index >= table_texts.count) throw std::out_of_range("text index outside its table");
    return std::string(table_texts.records[record][index]);
}

}  // namespace

// The language is read on every call, so a stored TextKey gives the text of the current language,
// not the language at the time it was stored.
std::string localizedText(TextTable table, std::size_t index) {
    return entry(table, index, textRecordIndex(desktopLanguage()));
}

std::string localizedText(TextTable table, std::size_t index, std::string_view language) {
    return entry(table, index, textRecordIndex(language));
}

std::string localizedText(TextKey key) { return localizedText(key.table, key.index); }

std::string localizedText(TextMessage message) {
    return localizedText(message, desktopLanguage());
}

std::string localizedText(TextMessage message, std::string_view language) {
    // An unsupported language selects record 0, which is the English text.
    return std::string(texts(message)[textRecordIndex(language)]);
}

std::size_t textTableSize(TextTable table) { return texts(table).count; }

}  // namespace pellora
