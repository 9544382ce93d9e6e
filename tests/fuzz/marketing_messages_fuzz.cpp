// The "marketingMessages" title data as the server sends it, and what the cards do with each message:
// the text for a language, the button command and its address.
#include "fuzz/fuzz_support.h"
#include "online/marketing_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  fuzz::Scratch();
  auto payload = MarketingMessagePayload::FromJson(fuzz::Text(aData, aSize));
  if (!payload) return 0;
  for (const auto& message : payload->messages) {
    for (const char* language : {"en", "es", "pt", ""}) (void)message.TextFor(language);
    auto command = MarketingCommand::Parse(message.messageButtonCommand);
    (void)IsAllowedMarketingUrl(command.value, {"pomzee.example.com", ".example.org"});
    (void)IsSafeMarketingImageId(message.imageId);
  }
  return 0;
}
