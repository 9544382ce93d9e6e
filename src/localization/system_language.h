// The languages the app can name: the engine's system-language codes 0..42 and their abbreviations,
// the form in which the save file, translation tables and marketing messages name a language.
//
// Provisional home: the shared utilities keep the same table; once they are in, these functions are
// thin forwards to them and this header keeps only the enumeration the localization code uses.
#pragma once

#include <string>

enum class SystemLanguage : int {
  Afrikaans = 0,
  Arabic = 1,
  Basque = 2,
  Belarusian = 3,
  Bulgarian = 4,
  Catalan = 5,
  Chinese = 6,
  Czech = 7,
  Danish = 8,
  Dutch = 9,
  English = 10,
  Estonian = 11,
  Faroese = 12,
  Finnish = 13,
  French = 14,
  German = 15,
  Greek = 16,
  Hebrew = 17,
  Hungarian = 18,
  Icelandic = 19,
  Indonesian = 20,
  Italian = 21,
  Japanese = 22,
  Korean = 23,
  Latvian = 24,
  Lithuanian = 25,
  Norwegian = 26,
  Polish = 27,
  Portuguese = 28,
  Romanian = 29,
  Russian = 30,
  SerboCroatian = 31,
  Slovak = 32,
  Slovenian = 33,
  Spanish = 34,
  Swedish = 35,
  Thai = 36,
  Turkish = 37,
  Ukrainian = 38,
  Vietnamese = 39,
  ChineseSimplified = 40,
  ChineseTraditional = 41,
  Unknown = 42,
};

namespace LanguageTable {

// The table's abbreviation ("en", "es", "pt", Basque "er"); empty for Unknown and codes outside 0..42.
std::string GetAbbreviationFromLanguage(SystemLanguage aLanguage);
// The language whose abbreviation is exactly aAbbreviation (case-sensitive); Unknown otherwise.
SystemLanguage GetLanguageFromAbbreviation(const std::string& aAbbreviation);
// The language of a code read from data; Unknown for a number outside 0..42.
SystemLanguage FromCode(int aCode);

}  // namespace LanguageTable
