/*
 * Reads the published messages and decides which of them, and which of their links, may be used.
 * FromJson walks the array once and fills each message's text list and its language map together;
 * TextFor relies on the two agreeing. A broken outer shape rejects the whole value, while a bad
 * entry costs only itself. Parse and IsAllowedMarketingUrl are separate steps for a card's button:
 * splitting a command checks nothing, so the address still has to pass the allow-list check.
 */
#include "online/marketing_messages.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "engine/log.h"

namespace {

constexpr const char* kPrefix = "[Marketing Message] - ";

// A string field read by name; anything else (missing, a number, null) reads as empty.
std::string StringField(const nlohmann::json& aObject, const char* aKey) {
  // Checking is_string before get matters: nlohmann's get<std::string> throws on another type, and
  // one odd field would then end the whole read.
  auto it = aObject.find(aKey);
  return it != aObject.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string Lower(std::string aText) {
  std::transform(aText.begin(), aText.end(), aText.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return aText;
}

}  // namespace

const MarketingText* MarketingMessageData::TextFor(const std::string& aLanguageCode) const {
  if (auto it = textByLanguageCode.find(aLanguageCode); it != textByLanguageCode.end()) return &it->second;
  engine::Log::Error(std::string(kPrefix) + "No localization available for message '" + id +
                     "'. Provide localization for the language '" + aLanguageCode + "'. Defaulting to English.");
  if (auto it = textByLanguageCode.find("en"); it != textByLanguageCode.end()) return &it->second;
  // English is what every message should carry; without it the first text is better than nothing.
  if (text.empty()) return nullptr;
  engine::Log::Error(std::string(kPrefix) + "Message '" + id + "' has no English text either; showing its '" +
                     text.front().languageCode + "' text.");
  // at() finds the entry because FromJson adds a text to the list and to the map in the same step;
  // code that fills text by hand has to fill the map too, or this throws.
  return &textByLanguageCode.at(text.front().languageCode);
}

std::optional<MarketingMessagePayload> MarketingMessagePayload::FromJson(const std::string& aJson,
                                                                          std::vector<std::string>* aProblems) {
  auto problem = [aProblems](const std::string& aLine) {
    engine::Log::Error(std::string(kPrefix) + aLine);
    if (aProblems) aProblems->push_back(aLine);
  };
  // With exceptions turned off, a syntax error comes back as a discarded value, which the next
  // check turns into nullopt.
  auto doc = nlohmann::json::parse(aJson, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    problem("The marketingMessages title data is not a JSON object; no messages are shown.");
    return std::nullopt;
  }
  MarketingMessagePayload payload;
  auto list = doc.find("messages");
  if (list == doc.end()) return payload;
  if (!list->is_array()) {
    problem("The marketingMessages title data has \"messages\" that is not an array; no messages are shown.");
    return std::nullopt;
  }
  std::set<std::string> ids;
  std::size_t index = 0;
  for (const auto& entry : *list) {
    // Counts from 0 over each array entry, left out or not, so the number in a log line is the
    // position in the published array.
    const std::string at = "Message " + std::to_string(index++);
    if (!entry.is_object()) {
      problem(at + " is not a JSON object; it is left out.");
      continue;
    }
    MarketingMessageData message;
    message.id = StringField(entry, "id");
    message.imageId = StringField(entry, "imageId");
    message.messageButtonCommand = StringField(entry, "messageButtonCommand");
    if (message.id.empty()) {
      problem(at + " has no id; it is left out.");
      continue;
    }
    if (!ids.insert(message.id).second) {
      problem("Message '" + message.id + "' appears twice; only the first is shown.");
      continue;
    }
    if (!IsSafeMarketingImageId(message.imageId)) {
      problem("Message '" + message.id + "' names the picture '" + message.imageId.substr(0, 64) +
              "', which is not a plain picture name; it is left out.");
      continue;
    }
    if (auto texts = entry.find("text"); texts != entry.end() && texts->is_array()) {
      for (const auto& t : *texts) {
        if (!t.is_object()) continue;
        MarketingText text{StringField(t, "languageCode"), StringField(t, "title"), StringField(t, "body"),
                           StringField(t, "button")};
        if (message.textByLanguageCode.count(text.languageCode)) {
          problem("Message '" + message.id + "' has a second text for the language '" + text.languageCode +
                  "'; the first is kept.");
          continue;
        }
        // The map copies the text first; the move on the next line empties it, so the order cannot
        // be swapped.
        message.textByLanguageCode.emplace(text.languageCode, text);
        message.text.push_back(std::move(text));
      }
    }
    if (message.text.empty()) {
      problem("Message '" + message.id + "' has no text in any language; it is left out.");
      continue;
    }
    // The limit counts only messages that passed the checks above: with 24 kept, the next good one
    // logs the line and ends the loop, and what follows it is not looked at.
    if (payload.messages.size() == kMaxMessages) {
      problem("More than " + std::to_string(kMaxMessages) + " messages; the rest are left out.");
      break;
    }
    payload.messages.push_back(std::move(message));
  }
  return payload;
}

MarketingCommand MarketingCommand::Parse(const std::string& aCommandText) {
  MarketingCommand parsed;
  std::istringstream words(aCommandText);
  std::string word;
  // Words after the second are counted but not stored: "url a b" gives command "url", value "a"
  // and words 3, so a caller can tell that there was one too many.
  while (words >> word) {
    if (parsed.words == 0) parsed.command = word;
    else if (parsed.words == 1) parsed.value = word;
    ++parsed.words;
  }
  return parsed;
}

bool IsSafeMarketingImageId(const std::string& aImageId) {
  if (aImageId.empty() || aImageId.size() > 64 || aImageId.front() == '.') return false;
  if (aImageId.find("..") != std::string::npos) return false;
  return std::all_of(aImageId.begin(), aImageId.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ' ';
  });
}

bool IsAllowedMarketingUrl(const std::string& aUrl, const std::vector<std::string>& aAllowedHosts,
                           std::string* aReason) {
  auto refuse = [aReason](const char* aWhy) {
    if (aReason) *aReason = aWhy;
    return false;
  };
  if (aUrl.size() > 2048) return refuse("the address is too long");
  for (unsigned char c : aUrl)
    if (c <= 0x20 || c >= 0x7f || c == '\\') return refuse("the address holds spaces, control or non-ASCII characters");
  const std::string scheme = "https://";
  if (Lower(aUrl.substr(0, scheme.size())) != scheme) return refuse("only https addresses are opened");
  const std::size_t hostStart = scheme.size();
  const std::size_t hostEnd = std::min(aUrl.find_first_of("/?#", hostStart), aUrl.size());
  const std::string host = Lower(aUrl.substr(hostStart, hostEnd - hostStart));
  if (host.find('@') != std::string::npos) return refuse("the address carries a user name");
  if (host.find(':') != std::string::npos) return refuse("the address names a port");
  if (host.empty() || host.front() == '.' || host.back() == '.' || host.find("..") != std::string::npos)
    return refuse("the address has no proper host");
  if (!std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; }))
    return refuse("the host is not a plain host name");
  for (const std::string& entry : aAllowedHosts) {
    const std::string allowed = Lower(entry);
    if (allowed.empty()) continue;
    if (allowed.front() == '.') {
      // For ".example.com" (12 characters) the host "a.example.com" (13) matches from position 1.
      // The leading dot keeps "badexample.com" out, and bare "example.com" needs an entry of its
      // own.
      if (host.size() > allowed.size() && host.compare(host.size() - allowed.size(), allowed.size(), allowed) == 0)
        return true;
    } else if (host == allowed) {
      return true;
    }
  }
  return refuse("the host is not on the allow-list");
}
