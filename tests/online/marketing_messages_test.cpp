// The marketing messages as the title data carries them: what is read, what is left out and why,
// which text a player sees, which button commands are carried out and which addresses may be opened.
#include "online/marketing_messages.h"

#include <gtest/gtest.h>

#include "engine/files.h"
#include "engine/log.h"

namespace {

// Joins the parts without escaping, so arguments must not contain quotes or backslashes. aTexts
// goes into the array as it is: several texts are joined with commas by the caller, and an empty
// string gives an empty array.
std::string Message(const std::string& aId, const std::string& aImage, const std::string& aTexts,
                    const std::string& aCommand = "") {
  return R"({"id":")" + aId + R"(","imageId":")" + aImage + R"(","text":[)" + aTexts + R"(],"messageButtonCommand":")" +
         aCommand + R"("})";
}
// Body and button are fixed, as the tests tell texts apart by language and title.
std::string Text(const std::string& aCode, const std::string& aTitle) {
  return R"({"languageCode":")" + aCode + R"(","title":")" + aTitle + R"(","body":"b","button":"go"})";
}

TEST(MarketingMessagePayload, ValuesThatAreNotThePayloadAreRefusedWhole) {
  for (const char* value : {"", "not json", "[]", "\"text\"", "{\"messages\": 5}", "{\"messages\": {}}",
                            "{\"messages\": [", "null"}) {
    engine::ScopedLogCapture quiet;
    EXPECT_FALSE(MarketingMessagePayload::FromJson(value)) << value;
    // Exactly one error line for each refusal, so a bad value is neither silent nor reported
    // twice.
    EXPECT_EQ(quiet.Count(engine::LogType::Error), 1) << value;
  }
  // An object without messages, or with an empty list, is a payload with nothing to show.
  for (const char* value : {"{}", "{\"messages\": []}", "{\"other\": 1}"}) {
    // Absence is not an error: an object without the list is accepted, while a list of the wrong
    // type, such as 5 or an object, is refused above.
    auto payload = MarketingMessagePayload::FromJson(value);
    ASSERT_TRUE(payload) << value;
    EXPECT_TRUE(payload->messages.empty());
  }
}

// The faulty message stands before a good one, so the reader has to drop the first and carry on.
// An id that is a number counts as no id.
TEST(MarketingMessagePayload, MessagesThatCannotBeShownAreLeftOutEachWithALine) {
  struct Case {
    std::string message;
    // A fragment of the explanation, expected both in the list handed back to the caller and in
    // the error log.
    const char* line;
  };
  const Case cases[] = {
      {Message("", "pic", Text("en", "t")), "has no id"},
      {R"({"imageId":"pic","text":[{"languageCode":"en"}]})", "has no id"},
      {R"({"id":7,"imageId":"pic","text":[{"languageCode":"en"}]})", "has no id"},
      {Message("up", "../../secret", Text("en", "t")), "not a plain picture name"},
      {Message("slash", "Marketing/x", Text("en", "t")), "not a plain picture name"},
      {Message("nopic", "", Text("en", "t")), "not a plain picture name"},
      {Message("silent", "pic", ""), "has no text"},
      {"42", "is not a JSON object"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> problems;
    engine::ScopedLogCapture quiet;
    auto payload = MarketingMessagePayload::FromJson(
        "{\"messages\":[" + c.message + "," + Message("kept", "pic", Text("en", "Kept")) + "]}", &problems);
    ASSERT_TRUE(payload) << c.message;
    ASSERT_EQ(payload->messages.size(), 1u) << c.message;
    EXPECT_EQ(payload->messages[0].id, "kept");
    // One problem for each message left out; the good one adds none.
    ASSERT_EQ(problems.size(), 1u) << c.message;
    EXPECT_NE(problems[0].find(c.line), std::string::npos) << problems[0];
    EXPECT_TRUE(quiet.Contains(engine::LogType::Error, c.line));
  }
}

TEST(MarketingMessagePayload, RepeatsKeepTheFirstAndTheListIsBounded) {
  engine::ScopedLogCapture quiet;
  // Three texts with 'en' twice leave two, and the title stays First. The second message with the
  // id 'a' is dropped whole, so the picture remains that of the first.
  auto payload = MarketingMessagePayload::FromJson(
      "{\"messages\":[" + Message("a", "pic", Text("en", "First") + "," + Text("en", "Second") + "," + Text("es", "Uno")) +
      "," + Message("a", "other", Text("en", "Again")) + "]}");
  ASSERT_TRUE(payload);
  ASSERT_EQ(payload->messages.size(), 1u);
  const auto& message = payload->messages[0];
  EXPECT_EQ(message.imageId, "pic");
  EXPECT_EQ(message.text.size(), 2u);
  EXPECT_EQ(message.textByLanguageCode.at("en").title, "First");
  // The content key is built from the picture name with a folder before it and an extension after
  // it, which is why the name itself must be plain.
  EXPECT_EQ(message.ImageContentKey(), "Marketing/pic.png");
  EXPECT_TRUE(quiet.Contains("second text for the language 'en'"));
  EXPECT_TRUE(quiet.Contains("Message 'a' appears twice"));

  std::string many = "{\"messages\":[";
  // Each id is different, so the five extra messages can only be dropped by the limit and not as
  // repeats. A list that is too long is cut, not refused.
  for (std::size_t i = 0; i < MarketingMessagePayload::kMaxMessages + 5; ++i)
    many += (i ? "," : "") + Message("m" + std::to_string(i), "pic", Text("en", "t"));
  auto bounded = MarketingMessagePayload::FromJson(many + "]}");
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->messages.size(), MarketingMessagePayload::kMaxMessages);
}

TEST(MarketingMessagePayload, ADeeplyNestedValueIsReadWithoutHarm) {
  // A reader that calls itself once per level could run out of stack at this depth.
  std::string deep(100000, '[');
  engine::ScopedLogCapture quiet;
  // The brackets are not closed, so this is no valid JSON and the whole value is refused.
  EXPECT_FALSE(MarketingMessagePayload::FromJson("{\"messages\":" + deep + "}"));
  // With the brackets closed the value is valid: its list holds one entry, which is an array and
  // not an object, so the entry is left out and the payload remains.
  auto nested = MarketingMessagePayload::FromJson("{\"messages\":[" + deep + std::string(100000, ']') + "]}");
  ASSERT_TRUE(nested);
  EXPECT_TRUE(nested->messages.empty());
}

TEST(MarketingMessageData, ThePlayersLanguageThenEnglishThenTheFirstText) {
  auto payload = MarketingMessagePayload::FromJson(
      "{\"messages\":[" + Message("both", "p", Text("en", "Hello") + "," + Text("es", "Hola")) + "," +
      Message("spanish", "p", Text("es", "Solo") + "," + Text("pt", "Só")) + "]}");
  ASSERT_TRUE(payload);
  const auto& both = payload->messages[0];
  const auto& spanish = payload->messages[1];
  {
    engine::ScopedLogCapture capture;
    EXPECT_EQ(both.TextFor("es")->title, "Hola");
    EXPECT_EQ(both.TextFor("en")->title, "Hello");
    // A language that was found must not write an error line, or each normal display would look
    // like a gap in the translations.
    EXPECT_EQ(capture.Count(engine::LogType::Error), 0);
  }
  {
    engine::ScopedLogCapture capture;
    // There is no 'pt' text here, so English is used and the log names both the message and the
    // missing language.
    EXPECT_EQ(both.TextFor("pt")->title, "Hello");
    EXPECT_TRUE(capture.Contains(engine::LogType::Error,
                                 "[Marketing Message] - No localization available for message 'both'. Provide "
                                 "localization for the language 'pt'. Defaulting to English."));
  }
  {
    // Without English the message still shows, in its first language, with a line for the operators.
    engine::ScopedLogCapture capture;
    // Neither the language asked for nor the English fallback exists, which leaves the first text
    // listed, 'es' before 'pt'.
    const MarketingText* text = spanish.TextFor("en");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->title, "Solo");
    EXPECT_TRUE(capture.Contains("has no English text either"));
  }
}

// Spaces before and between words do not count, the first word is the command and the second the
// value. Parsing does not judge the command: 'open' is split like 'url'.
TEST(MarketingCommand, NameAndValueAtSpaces) {
  struct Case {
    const char* text;
    const char* command;
    const char* value;
    // Tells a missing value (1) and surplus words (3) apart from a proper command (2); with three
    // words the value is still the second one.
    int words;
  };
  const Case cases[] = {
      {"url https://pomzee.example.com/a", "url", "https://pomzee.example.com/a", 2},
      {"  url   https://x  ", "url", "https://x", 2},
      {"url", "url", "", 1},
      {"url https://a https://b", "url", "https://a", 3},
      {"open https://x", "open", "https://x", 2},
      {"", "", "", 0},
  };
  for (const auto& c : cases) {
    auto parsed = MarketingCommand::Parse(c.text);
    EXPECT_EQ(parsed.command, c.command) << c.text;
    EXPECT_EQ(parsed.value, c.value) << c.text;
    EXPECT_EQ(parsed.words, c.words) << c.text;
  }
}

TEST(MarketingImageId, OnlyPlainNamesStandInAContentKey) {
  // A dot, space, hyphen or underscore is fine inside a name.
  for (const char* good : {"ocean_series", "offer 1", "new-series.2026", "A"})
    EXPECT_TRUE(IsSafeMarketingImageId(good)) << good;
  // Refused are an empty name, path separators, a leading dot, two dots in a row, control
  // characters, letters outside ASCII and percent signs.
  for (const char* bad : {"", "..", "../x", "a/b", "a\\b", ".hidden", "a..b", "x\ny", "naïve", "%2e%2e"})
    EXPECT_FALSE(IsSafeMarketingImageId(bad)) << bad;
  // Length counts as well: these 65 letters would each be allowed in a shorter name.
  EXPECT_FALSE(IsSafeMarketingImageId(std::string(65, 'a')));
}

TEST(MarketingUrl, OnlyHttpsToAnAllowedHostIsOpened) {
  // A plain entry matches that host alone. An entry with a leading dot matches names below the
  // domain but not the bare domain, which is why the shop host is accepted with a name in front
  // and refused without one.
  const std::vector<std::string> hosts{"pomzee.example.com", ".shop.example.org"};
  // Scheme and host are compared without regard to case, and path, query and fragment do not
  // affect the answer.
  for (const char* good : {"https://pomzee.example.com", "https://pomzee.example.com/series/ocean?from=app#top",
                           "HTTPS://POMZEE.EXAMPLE.COM/x", "https://kids.shop.example.org/sale"})
    EXPECT_TRUE(IsAllowedMarketingUrl(good, hosts)) << good;
  struct Case {
    const char* url;
    const char* reason;
  };
  // The host has to match as a whole, so an allowed name followed by another domain is refused.
  // With a user name the real host comes after the at sign, and a browser may read a backslash as
  // a slash, so both forms are turned away before the list matters.
  const Case refused[] = {
      {"http://pomzee.example.com/", "only https"},
      {"javascript:alert(1)", "only https"},
      {"intent://pomzee.example.com#Intent;end", "only https"},
      {"file:///etc/passwd", "only https"},
      {"https://evil.example.net/", "not on the allow-list"},
      {"https://pomzee.example.com.evil.net/", "not on the allow-list"},
      {"https://shop.example.org/", "not on the allow-list"},
      {"https://pomzee.example.com@evil.net/", "user name"},
      {"https://pomzee.example.com:8443/", "port"},
      {"https://pomzee.example.com\\@evil.net", "spaces, control"},
      {"https://pomzee.example.com/a b", "spaces, control"},
      {"https://", "no proper host"},
      {"https:///path", "no proper host"},
      {"https://pomzee%2eexample.com/", "not a plain host"},
  };
  for (const auto& c : refused) {
    std::string reason;
    EXPECT_FALSE(IsAllowedMarketingUrl(c.url, hosts, &reason)) << c.url;
    // The reason is checked too, so that an address refused by the wrong rule does not pass
    // unnoticed.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.url << ": " << reason;
  }
  // An empty list allows nothing; it does not mean that there is no restriction.
  EXPECT_FALSE(IsAllowedMarketingUrl("https://pomzee.example.com/", {}));
}

// The sample that announces the downloadable series reads cleanly, in every language of the app.
TEST(MarketingMessagePayload, TheSampleMessagesFileReadsCleanly) {
  auto text = engine::Files::ReadText(std::string(POMZEE_SOURCE_DIR) + "/assets/marketing/messages.json");
  ASSERT_TRUE(text);
  std::vector<std::string> problems;
  auto payload = MarketingMessagePayload::FromJson(*text, &problems);
  ASSERT_TRUE(payload);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(problems.empty()) << problems.front();
  ASSERT_GE(payload->messages.size(), 1u);
  for (const auto& message : payload->messages) {
    // Looked up for each language directly, because TextFor would hide a missing one behind its
    // fallback.
    for (const char* language : {"en", "es", "pt"}) EXPECT_EQ(message.textByLanguageCode.count(language), 1u) << message.id;
    EXPECT_TRUE(engine::Files::Exists(std::string(POMZEE_SOURCE_DIR) + "/assets/marketing/" + message.imageId + ".svg"))
        << message.id;
    auto command = MarketingCommand::Parse(message.messageButtonCommand);
    // A message without a button command has zero words and is accepted; where there is one, its
    // address must pass the host check.
    if (command.words) EXPECT_TRUE(IsAllowedMarketingUrl(command.value, {"pomzee.example.com"})) << message.id;
  }
}

}  // namespace
