// The language codes: the engine's language enumeration, numbered 0 to 42. Saves, translations and
// marketing messages name a language by its abbreviation (Utilities::GetAbbreviationFromLanguage).
#pragma once

#include <string>

enum class SystemLanguage {
  Afrikaans = 0, Arabic, Basque, Belarusian, Bulgarian, Catalan, Chinese, Czech, Danish, Dutch,
  English = 10, Estonian, Faroese, Finnish, French, German, Greek, Hebrew, Hungarian, Icelandic,
  Indonesian = 20, Italian, Japanese, Korean, Latvian, Lithuanian, Norwegian, Polish, Portuguese, Romanian,
  Russian = 30, SerboCroatian, Slovak, Slovenian, Spanish, Swedish, Thai, Turkish, Ukrainian, Vietnamese,
  ChineseSimplified = 40, ChineseTraditional = 41, Unknown = 42
};

// The enumeration's name ("English", "ChineseSimplified"); "Unknown" for codes outside the table.
std::string ToString(SystemLanguage aLanguage);
