// TranslationContainer: one translation table (text id -> text) read from a translation XML for one
// language.
//
// The XML: every element named "string", at any depth, is one entry; its children "Id" and the
// language abbreviations ("en", "es", "pt", ...) hold the id and the texts as inner text, in any order,
// names compared exactly. An entry without the asked language takes its English text (with an error
// line), an entry without an id is skipped. Tables come from the built-in resources under
// "Localization/Text/" (menu texts) or from a text asset such as a content bundle's "Translation"
// (item display names), which is downloaded data: a document that does not parse or carries a DOCTYPE
// is refused whole with an error line and gives an empty table, and a repeated id keeps its first
// entry. Entities are never resolved beyond XML's own five and character references. Main thread only.
#pragma once

#include <string>
#include <unordered_map>

#include "core/system_language.h"

namespace engine {
class AssetBundle;
}

class TranslationContainer {
 public:
  // An empty table.
  TranslationContainer() = default;

  // Reads the built-in text resource "Localization/Text/" + aFileName; a missing resource logs
  // "Failed to load: " + aFileName and leaves the table empty.
  static TranslationContainer FromResource(const std::string& aFileName, const std::string& aLanguageAbbreviation);
  static TranslationContainer FromResource(const std::string& aFileName, SystemLanguage aLanguage);
  // Reads the given XML text (a text asset); aSourceName only names it in log lines.
  static TranslationContainer FromXml(const std::string& aXmlText, const std::string& aLanguageAbbreviation,
                                      const std::string& aSourceName = "text asset");
  static TranslationContainer FromXml(const std::string& aXmlText, SystemLanguage aLanguage,
                                      const std::string& aSourceName = "text asset");

  // Reads a content bundle's text asset "Translation" (item display names, keyed by the item's
  // translation base + "_displayname"); a bundle without one gives an empty table and a warning.
  static TranslationContainer FromBundle(engine::AssetBundle& aBundle, SystemLanguage aLanguage);

  bool IsEmpty() const { return textTable.empty(); }
  int Count() const { return static_cast<int>(textTable.size()); }
  bool Contains(const std::string& aId) const { return textTable.count(aId) > 0; }
  // The text of an id; the empty text when the id is absent.
  const std::string& operator[](const std::string& aId) const;
  // Empties the table and releases its memory.
  void Clear();
  const std::unordered_map<std::string, std::string>& TextTable() const { return textTable; }

 private:
  void Read(const std::string& aXmlText, const std::string& aLanguageAbbreviation, const std::string& aSourceName);
  std::unordered_map<std::string, std::string> textTable;
};
