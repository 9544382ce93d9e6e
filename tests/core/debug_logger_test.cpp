/*
 * Checks a log console that keeps recent messages as ready-made rich text in a bounded queue,
 * dropping the oldest first. Messages logged on the main thread enter the queue at once, while
 * those of other threads wait for the next frame. A frame also copies the joined queue into the
 * label, when one is set.
 */
#include "support/app_world.h"
#include "core/debug_logger.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/test_world.h"
#include "engine/ui/canvas.h"
#include "engine/ui/label.h"

TEST(DebugLogger, KeepsTheLastEntriesWhileEnabled) {
  AppWorld world;
  auto* logger = engine::GameObject::Create("console")->AddComponent<Tessaro::Utilities::DebugLogger>();
  {
    engine::ScopedLogCapture quiet;
    for (int i = 1; i <= 150; ++i) engine::Log::Info("message " + std::to_string(i));
  }
  // The limit starts at 100 entries, so of 150 messages the first 50 are gone and 51 heads the
  // queue.
  ASSERT_EQ(logger->logQueue.size(), 100u);
  EXPECT_EQ(logger->logQueue.front(), "\n [Log] : message 51");
  EXPECT_EQ(logger->logQueue.back(), "\n [Log] : message 150");
  std::string text = logger->CurrentText();
  EXPECT_EQ(text.find("\n [Log] : message 51"), 0u);
  // Every entry opens with a newline, so message 50, had it been kept, would be followed by one.
  EXPECT_EQ(text.find("message 50\n"), std::string::npos);

  // The widget shows the same text once the frame's lines are in.
  auto* canvas = engine::ui::CreateCanvas("canvas");
  auto* label = engine::GameObject::Create("log", &canvas->gameObject())->AddComponent<engine::ui::Label>();
  logger->currentLog.Reset(label);
  {
    engine::ScopedLogCapture quiet;
    engine::Log::Info("message 151");
    world.Frames(1);
  }
  EXPECT_EQ(label->text, logger->CurrentText());
  // The new message pushed out 51, so the text now starts at 52.
  EXPECT_EQ(label->text.find("\n [Log] : message 52"), 0u);

  logger->logQueue.clear();
  logger->HandleLog("bad", "", engine::LogType::Error);
  logger->HandleLog("hmm", "", engine::LogType::Warning);
  logger->HandleLog("boom", "at Frame()", engine::LogType::Exception);
  // An assert leaves no entry, which is why the expected text below ends with the exception.
  logger->HandleLog("assert", "", engine::LogType::Assert);
  EXPECT_EQ(logger->CurrentText(),
            "\n <color=red><b>[Error] : bad</b></color>"
            "\n <color=yellow>[Warning] : hmm</color>"
            "\n <color=red><b>[Exception] : boom</b></color>\n <color=red>at Frame()</color>");

  // The lower limit takes effect at the next message: three entries and the new one make four, and
  // the two oldest go.
  logger->maxLogCount = 2;
  logger->HandleLog("x", "trace", engine::LogType::Exception);
  ASSERT_EQ(logger->logQueue.size(), 2u) << "an exception is one entry";
  EXPECT_EQ(logger->logQueue.front(), "\n <color=red><b>[Exception] : boom</b></color>\n <color=red>at Frame()</color>")
      << "the older exception went whole, its trace with it";
  EXPECT_EQ(logger->logQueue.back(), "\n <color=red><b>[Exception] : x</b></color>\n <color=red>trace</color>");

  logger->SetEnabled(false);
  logger->logQueue.clear();
  {
    engine::ScopedLogCapture quiet;
    engine::Log::Info("unheard");
  }
  EXPECT_TRUE(logger->logQueue.empty());
  logger->SetEnabled(true);
  {
    engine::ScopedLogCapture quiet;
    engine::Log::Warning("heard");
  }
  // Exactly one entry shows that switching back on restores listening without hearing each message
  // twice.
  EXPECT_EQ(logger->logQueue.size(), 1u);
}

TEST(DebugLogger, LinesFromOtherThreadsArriveOnTheMainThreadAtTheNextFrame) {
  AppWorld world;
  auto* logger = engine::GameObject::Create("console")->AddComponent<Tessaro::Utilities::DebugLogger>();
  engine::ScopedLogCapture quiet;
  std::thread([] {
    engine::Log::Warning("from a worker");
    // Joining first means both messages were logged before the check, so an empty queue is no
    // accident of timing.
    engine::Log::Exception("worker failed", "at Work()");
  }).join();
  EXPECT_TRUE(logger->logQueue.empty()) << "the worker must not touch the queue";
  world.Frames(1);
  EXPECT_EQ(logger->CurrentText(),
            "\n <color=yellow>[Warning] : from a worker</color>"
            "\n <color=red><b>[Exception] : worker failed</b></color>\n <color=red>at Work()</color>");
}
