// The marketing messages the operators publish without an app update: the "marketingMessages" title
// data (a JSON text of MarketingMessagePayload) read into plain records, and the checks that stand
// between that text and the screen. Everything in it comes from the server, so it is read as
// untrusted: a value that is not the format is refused whole; a message without an identifier, with a
// repeated identifier or with a picture name that is not a plain name is left out; a repeated
// language keeps its first text; a link opens only over https to a host on the app's allow-list.
// Each refusal is a log line. The cards that show the messages live with the hub
// (hub/in_app_marketing_control.h). No engine state; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct MarketingText {
  std::string languageCode;
  std::string title;
  std::string body;
  std::string button;
};

struct MarketingMessageData {
  std::string id;
  std::string imageId;
  std::vector<MarketingText> text;
  std::string messageButtonCommand;
  // Built after reading: language code -> its text (the first one when a code repeats).
  std::map<std::string, MarketingText> textByLanguageCode;

  // The content key of the picture: "Marketing/" + imageId + ".png".
  std::string ImageContentKey() const { return "Marketing/" + imageId + ".png"; }
  // The text to show in aLanguageCode: its own; else English, with the error line the operators look
  // for; else (no English either) the message's first text, with a line saying so. None when the
  // message has no text at all.
  const MarketingText* TextFor(const std::string& aLanguageCode) const;
};

struct MarketingMessagePayload {
  std::vector<MarketingMessageData> messages;

  // The most messages one payload may show (each fetches a picture); later ones are left out.
  static constexpr std::size_t kMaxMessages = 24;
  // Reads the title-data value. None, with an error line, when it is not a JSON object whose
  // "messages" (when present) is an array; messages that cannot be shown are left out, each with a
  // line, and aProblems (when given) receives those lines too.
  static std::optional<MarketingMessagePayload> FromJson(const std::string& aJson,
                                                         std::vector<std::string>* aProblems = nullptr);
};

// A card's button command: the command text split at spaces, the first word the command's name and
// the second its value. Only "url" with exactly one address is a command the cards carry out.
struct MarketingCommand {
  std::string command;
  std::string value;
  int words = 0;
  static MarketingCommand Parse(const std::string& aCommandText);
};

// A picture name that can stand in a content key: 1 to 64 letters, digits, '_', '-', '.' or spaces,
// not starting with '.', without "..", '/' or '\'.
bool IsSafeMarketingImageId(const std::string& aImageId);

// Whether a card may open aUrl: an absolute "https://" address without user name, password or port,
// whose host (compared without case) is one of aAllowedHosts, or below one written ".example.com".
// aReason (when given) says why not.
bool IsAllowedMarketingUrl(const std::string& aUrl, const std::vector<std::string>& aAllowedHosts,
                           std::string* aReason = nullptr);
