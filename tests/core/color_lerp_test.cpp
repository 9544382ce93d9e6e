#include "support/app_world.h"
#include "core/color_lerp.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/test_world.h"

namespace {

engine::SpriteRenderer* MakeRenderer() { return engine::GameObject::Create("sprite")->AddComponent<engine::SpriteRenderer>(); }

}  // namespace

TEST(ColorLerp, FadesOverFramesThenCallsBack) {
  AppWorld::Options options;
  options.fps = 10;
  AppWorld world(options);
  auto* renderer = MakeRenderer();
  auto* owner = engine::GameObject::Create("owner")->AddComponent<engine::SpriteRenderer>();
  const engine::Color start{0, 0, 0, 1}, end{1, 1, 1, 0};
  int finished = 0;
  engine::SpriteRenderer* finishedWith = nullptr;
  world.Frames(1);
  // Speed 2 at 10 frames a second: t goes 0.2, 0.4, ... and reaches 1 after five steps.
  owner->StartTask(Utilities::ColorLerp(renderer, start, end, 0.0f, 2.0f, [&](engine::SpriteRenderer* r) {
    ++finished;
    finishedWith = r;
  }));
  EXPECT_NEAR(renderer->color.r, 0.2f, 1e-4f);
  EXPECT_NEAR(renderer->color.a, 0.8f, 1e-4f);
  world.Frames(2);
  EXPECT_NEAR(renderer->color.r, 0.6f, 1e-4f);
  EXPECT_EQ(finished, 0);
  world.FramesUntil([&] { return finished > 0; }, 10);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(finishedWith, renderer);
  EXPECT_EQ(renderer->color, end);

  // Speeds that would never arrive finish at once; a missing renderer ends without a call.
  for (float speed : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
    finished = 0;
    renderer->color = end;
    owner->StartTask(Utilities::ColorLerp(renderer, end, start, 0.0f, speed, [&](engine::SpriteRenderer*) { ++finished; }));
    EXPECT_EQ(finished, 1) << speed;
    EXPECT_EQ(renderer->color, start) << speed;
  }
  finished = 0;
  owner->StartTask(Utilities::ColorLerp(nullptr, end, start, 0.0f, 1.0f, [&](engine::SpriteRenderer*) { ++finished; }));
  EXPECT_EQ(finished, 0);

  // A renderer destroyed during the fade ends it without the callback.
  owner->StartTask(Utilities::ColorLerp(renderer, start, end, 0.5f, 1.0f, [&](engine::SpriteRenderer*) { ++finished; }));
  engine::Destroy(&renderer->gameObject());
  world.Frames(10);
  EXPECT_EQ(finished, 0);
}
