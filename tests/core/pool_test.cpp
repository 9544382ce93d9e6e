/*
 * Checks two pools that lend out objects and take them back, one for components and one for plain
 * objects. Both make their first items up front and grow when none is idle. CheckIn accepts only
 * an item of that pool which is currently out. Idle components are switched off and parked at
 * (500, 500, 500), and CheckOut switches them on again.
 */
#include "support/app_world.h"
#include "core/pool.h"

#include <gtest/gtest.h>

#include "engine/render/sprite_renderer.h"
#include "engine/test_world.h"

namespace {
struct Bubble : engine::Component {
  int initialized = 0;
};
}  // namespace

TEST(Pool, ChecksOutFrontAndRefusesForeignOrRepeatedCheckIns) {
  AppWorld world;
  int made = 0;
  Utilities::Pool<Bubble> pool(
      [&made] { return engine::GameObject::Create("bubble" + std::to_string(made++))->AddComponent<Bubble>(); }, 2,
      [](Bubble* b) { b->initialized++; }, true);
  ASSERT_EQ(pool.Size(), 2);
  EXPECT_EQ(pool.Available(), 2);
  for (auto& item : pool.pool) {
    EXPECT_EQ(item->initialized, 1);
    EXPECT_FALSE(item->gameObject().ActiveSelf());
    EXPECT_EQ(item->transform().position(), engine::Vector3(500, 500, 500));
  }

  Bubble* first = pool.CheckOut();
  Bubble* second = pool.CheckOut();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_TRUE(first->gameObject().ActiveSelf());
  EXPECT_EQ(pool.Available(), 0);
  Bubble* third = pool.CheckOut();  // grows by one
  EXPECT_EQ(made, 3);
  // An item made by growth passes through the same initializer as the first two.
  EXPECT_EQ(third->initialized, 1);
  EXPECT_TRUE(third->gameObject().ActiveSelf());

  first->transform().SetPosition({1, 2, 3});
  EXPECT_TRUE(pool.CheckIn(first));
  EXPECT_FALSE(first->gameObject().ActiveSelf());
  EXPECT_EQ(first->transform().position(), engine::Vector3(500, 500, 500));
  EXPECT_FALSE(pool.CheckIn(first)) << "already in the pool";
  Bubble* stranger = engine::GameObject::Create("stranger")->AddComponent<Bubble>();
  EXPECT_FALSE(pool.CheckIn(stranger));
  EXPECT_FALSE(pool.CheckIn(nullptr));
  EXPECT_EQ(pool.Available(), 1);
  // Only first is idle at this point, so it must be the one handed out.
  EXPECT_EQ(pool.CheckOut(), first);

  // An item destroyed elsewhere leaves the pool.
  EXPECT_TRUE(pool.CheckIn(second));
  engine::Destroy(&second->gameObject());
  world.Frames(1);
  // The destroyed item is still counted here. The next CheckOut drops it and, as first and third
  // are both out, makes a fourth, which brings the size back to 3.
  EXPECT_EQ(pool.Size(), 3);
  Bubble* next = pool.CheckOut();
  EXPECT_NE(next, nullptr);
  EXPECT_EQ(pool.Size(), 3);
  EXPECT_EQ(made, 4);
}

TEST(PoolNonComponent, ReusesPlainObjects) {
  Utilities::PoolNonComponent<std::vector<int>> pool(1);
  auto* a = pool.CheckOut();
  a->push_back(7);
  auto* b = pool.CheckOut();
  EXPECT_NE(a, b);
  EXPECT_EQ(pool.Size(), 2);
  EXPECT_TRUE(pool.CheckIn(a));
  EXPECT_FALSE(pool.CheckIn(a));
  std::vector<int> stranger;
  EXPECT_FALSE(pool.CheckIn(&stranger));
  EXPECT_EQ(pool.CheckOut(), a);
  // The 7 is still inside: a plain object comes back with its old contents, so a borrower has to
  // clear it.
  EXPECT_EQ(a->size(), 1u);
}

TEST(Pool, BuildsItemsFromAnObjectTemplate) {
  AppWorld world;
  auto bubble = engine::ObjectTemplate::FromJson(R"({"name":"bubble","components":[{"type":"SpriteRenderer"}]})", "bubble");
  ASSERT_TRUE(bubble);
  Utilities::Pool<engine::SpriteRenderer> pool(Utilities::Pool<engine::SpriteRenderer>::FromObjectTemplate(bubble), 3);
  EXPECT_EQ(pool.Size(), 3);
  auto* item = pool.CheckOut();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->gameObject().name, "bubble");

  // This template has no SpriteRenderer, so the factory yields nothing to store; the pool stays
  // empty and CheckOut returns null.
  auto plain = engine::ObjectTemplate::FromJson(R"({"name":"plain"})", "plain");
  Utilities::Pool<engine::SpriteRenderer> empty(Utilities::Pool<engine::SpriteRenderer>::FromObjectTemplate(plain), 2);
  EXPECT_EQ(empty.Size(), 0);
  EXPECT_EQ(empty.CheckOut(), nullptr);
}
