/*
 * Translates between language codes and abbreviations through one array indexed by code. The array
 * must therefore keep the order and length of the SystemLanguage enumeration; inserting an entry
 * in the middle would shift the meaning of every code after it.
 */
#include "localization/system_language.h"

#include <array>

namespace {
// Index = language code. Basque is "er", as the save files written so far spell it.
constexpr std::array<const char*, 43> kAbbreviations = {
    "af", "ar", "er", "be", "bg", "ca", "zh", "cs", "da", "nl", "en", "et", "fo", "fi", "fr",
    "de", "el", "he", "hu", "is", "id", "it", "ja", "ko", "lv", "lt", "no", "pl", "pt", "ro",
    "ru", "sh", "sk", "sl", "es", "sv", "th", "tr", "uk", "vi", "zh-Hans", "zh-Hant", ""};
}  // namespace

namespace LanguageTable {

std::string GetAbbreviationFromLanguage(SystemLanguage aLanguage) {
  int code = static_cast<int>(aLanguage);
  // Code 10 gives "en" and 40 gives "zh-Hans"; 43 lies past the array and gives the empty text.
  if (code < 0 || code >= static_cast<int>(kAbbreviations.size())) return {};
  return kAbbreviations[code];
}

SystemLanguage GetLanguageFromAbbreviation(const std::string& aAbbreviation) {
  if (aAbbreviation.empty()) return SystemLanguage::Unknown;
  // Whole strings are compared, so "zh" finds Chinese, code 6, and not "zh-Hans", while "EN" finds
  // nothing.
  for (size_t i = 0; i < kAbbreviations.size(); ++i)
    if (aAbbreviation == kAbbreviations[i]) return static_cast<SystemLanguage>(i);
  return SystemLanguage::Unknown;
}

SystemLanguage FromCode(int aCode) {
  // The number is checked while still an int, so the cast yields only values the enumeration
  // names.
  if (aCode < 0 || aCode > static_cast<int>(SystemLanguage::Unknown)) return SystemLanguage::Unknown;
  return static_cast<SystemLanguage>(aCode);
}

}  // namespace LanguageTable
