/*
 * Loads a shipped doll from its content bundle and checks that the instance is ready for the
 * stage: it can be dragged by its own collider, and one component reaches its sprites and
 * particles to set layer and colour or switch them off.
 */
#include "collection/stage_content_fixture.h"
#include "engine/particles/particle_system.h"
#include "engine/physics/collider2d.h"
#include "moviemaker/draggable.h"
#include "moviemaker/sorting_layer_wrangler.h"

namespace {

class StageComponentsTest : public stage_test::StageContentTest {};

TEST_F(StageComponentsTest, AShippedDollIsDraggableByItsColliderAndItsRenderersAreWrangled) {
  ASSERT_TRUE(Load("characters_ocean"));
  auto doll = manager->LoadAsset<engine::ObjectTemplate>("characters_ocean", "Coral");
  ASSERT_TRUE(doll);
  engine::GameObject* coral = engine::Instantiate(doll);
  ASSERT_NE(coral, nullptr);
  auto* draggable = coral->GetComponent<Draggable>();
  ASSERT_NE(draggable, nullptr);
  // Compares addresses, so the draggable must refer to this instance's collider and not to one of
  // the template.
  EXPECT_EQ(draggable->myCollider.get(), coral->GetComponent<engine::PolygonCollider2D>());
  auto* wrangler = coral->GetComponent<SortingLayerWrangler>();
  ASSERT_NE(wrangler, nullptr);
  // ASSERT stops the test here, since front() on an empty list below would be undefined.
  ASSERT_GE(wrangler->allSprites.size(), 3u) << "the layered sprites of the doll";
  EXPECT_FALSE(wrangler->allParticles.empty());
  wrangler->SetAllSortingLayers("Foreground");
  wrangler->SetSpriteColors({1, 0, 0, 1});
  for (auto& sprite : wrangler->allSprites) {
    EXPECT_EQ(sprite->sortingLayerName, "Foreground");
    EXPECT_EQ(sprite->color, engine::Color(1, 0, 0, 1));
  }
  wrangler->DisableAll();
  EXPECT_FALSE(wrangler->allSprites.front()->enabled());
  EXPECT_FALSE(wrangler->allParticles.front()->IsPlaying());
}

}  // namespace
