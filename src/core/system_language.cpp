/*
 * Turns a language code into its name by indexing a fixed table.
 */
#include "core/system_language.h"

std::string ToString(SystemLanguage aLanguage) {
  // Entries stand in the order of the enumeration's numbers, so index 10 is "English" and 42
  // "Unknown"; a language added to one must be added to the other, with the bound below.
  static const char* const kNames[] = {
      "Afrikaans", "Arabic",     "Basque",     "Belarusian",   "Bulgarian", "Catalan",       "Chinese",
      "Czech",     "Danish",     "Dutch",      "English",      "Estonian",  "Faroese",       "Finnish",
      "French",    "German",     "Greek",      "Hebrew",       "Hungarian", "Icelandic",     "Indonesian",
      "Italian",   "Japanese",   "Korean",     "Latvian",      "Lithuanian", "Norwegian",    "Polish",
      "Portuguese", "Romanian",  "Russian",    "SerboCroatian", "Slovak",   "Slovenian",     "Spanish",
      "Swedish",   "Thai",       "Turkish",    "Ukrainian",    "Vietnamese", "ChineseSimplified",
      "ChineseTraditional", "Unknown"};
  int code = static_cast<int>(aLanguage);
  return code >= 0 && code <= 42 ? kNames[code] : "Unknown";
}
