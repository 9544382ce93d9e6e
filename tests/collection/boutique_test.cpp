// The boutique as a child uses it: slots, the dressing menu, saving with an icon, deleting, and the
// designed doll in the movie maker's "My dolls" row.
#include <gtest/gtest.h>

#include "collection/boutique_controller.h"
#include "collection/collection_world.h"
#include "core/screen_kit.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/render/sprite_renderer.h"
#include "engine/ui/ui.h"
#include "moviemaker/recording_controller.h"
#include "moviemaker/stage_placement.h"
#include "moviemaker/recording_ui.h"
#include "recording/record_keeper.h"

namespace {

using collection_test::CollectionWorldTest;

// Drives the boutique by tapping its buttons and compares what the controller holds, what the
// slot's files contain and which parts hang on the doll. Each test installs the content first,
// then opens the scene through OpenBoutique; Save taps the button and runs frames until the
// controller has finished. A slot is a blueprint file and an icon file that belong together: a
// failed save must leave the old pair alone, and a slot with a missing or unreadable half shows as
// empty. One test goes on through a restart into the movie maker to show that the saved files
// alone are enough to rebuild the doll.
class BoutiqueTest : public CollectionWorldTest {
 protected:
  // The simulated write failure is shared by the whole process. A test that stops at a failed
  // ASSERT before lifting it would otherwise make the writes of later tests fail too.
  void TearDown() override { engine::Files::SetWriteFailureAfterBytes(-1); }

  // Can return null: the EXPECT checks record a failure without stopping, since ASSERT cannot be
  // used in a function that returns a value. Callers therefore check the pointer themselves.
  BoutiqueController* OpenBoutique() {
    Open(SceneNames::kBoutique);
    auto* controller = engine::FindObjectOfType<BoutiqueController>();
    EXPECT_NE(controller, nullptr);
    EXPECT_TRUE(controller && controller->IsReady());
    return controller;
  }
  // Names the first child of the anchor that is not destroyed, or gives "" for a bare anchor. A
  // part that was just replaced may still be listed as a child, hence the test for destroyed ones.
  static std::string Part(engine::GameObject* aAnchor) {
    for (auto* child : aAnchor->transform.children())
      if (!child->gameObject().IsDestroyed()) return child->gameObject().name;
    return "";
  }
  // Saves through the save button and waits for the capture to be written.
  void Save(BoutiqueController* aController) {
    // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well. The helper waits for saving to end, not for it to succeed, which lets it serve
    // the failing save too.
    ASSERT_TRUE(ui.Tap("Save Doll"));
    ASSERT_TRUE(world.FramesUntil([&] { return !aController->IsSaving(); }, 120));
  }
};

TEST_F(BoutiqueTest, ADollDesignedInEveryCategoryIsSavedReopenedAfterARestartAndPlacedInAMovie) {
  ASSERT_NO_FATAL_FAILURE(InstallContent());
  BoutiqueController* boutique = OpenBoutique();
  ASSERT_NE(boutique, nullptr);
  EXPECT_EQ(EventCount("boutique_opened"), 1);
  EXPECT_FALSE(UiDriver::IsShown("Delete Slot 0")) << "an empty slot has nothing to delete";
  ASSERT_TRUE(ui.Tap("Slot 0"));
  EXPECT_EQ(boutique->loadedSlot, 0);
  EXPECT_EQ(EventCount("boutique_doll_created"), 1);
  CustomCharacter* doll = boutique->currentCharacter.get();
  ASSERT_NE(doll, nullptr);
  // A reference into this controller's inventory, to be used only while this boutique scene is
  // open.
  const CustomCharacterComponentInventory& inv = boutique->componentInventory;
  ASSERT_GE(inv.hairTypes.size(), 4u);
  ASSERT_GE(inv.clothingTypes.size(), 4u);

  // Every category in turn with "next", picking its second choice; the last one's third colour.
  for (int category = 0; category < BoutiqueController::kCategoryCount; ++category) {
    EXPECT_EQ(boutique->currentComponentType, category);
    // Choices count from 0, so "Choice 1" is index 1 of its list; category 6, make-up, takes index
    // 2 instead.
    ASSERT_TRUE(ui.Tap(category == 6 ? "Choice 2" : "Choice 1")) << BoutiqueController::kCategoryKeys[category];
    world.Frames(1);
    // Tapped after the last category too, so seven taps lead from 0 round to 0 again.
    ASSERT_TRUE(ui.Tap("Next Category"));
  }
  EXPECT_EQ(boutique->currentComponentType, 0) << "next after make-up is skin again";
  // Stepping back from the first category has to wrap the other way, from 0 to 6.
  ASSERT_TRUE(ui.Tap("Previous Category"));
  EXPECT_EQ(boutique->currentComponentType, 6);
  EXPECT_EQ(UiDriver::Find<engine::ui::Label>("Category")->text, "Makeup");

  // The expected doll is put together from the inventory by index, not read back from the
  // controller, so a choice applied to the wrong category would show. It holds copies, which stay
  // valid after the restart below.
  CustomCharacterBlueprint chosen;
  chosen.skinColor = inv.skinColors[1];
  chosen.eyeColor = inv.eyeColors[1];
  chosen.eyeBrowColor = inv.eyeBrowColors[1];
  chosen.lipColor = inv.lipColors[1];
  chosen.makeupColor = inv.makeupColors[2];
  chosen.hairContentId = inv.hairTypes[1].contentName;
  chosen.hairContentAssetBundle = inv.hairTypes[1].assetBundleName;
  chosen.clothingContentId = inv.clothingTypes[1].contentName;
  chosen.clothingContentAssetBundle = inv.clothingTypes[1].assetBundleName;
  EXPECT_EQ(boutique->CurrentBlueprint(), chosen);
  EXPECT_EQ(Part(doll->hairAnchor.get()), chosen.hairContentId);
  EXPECT_EQ(Part(doll->clothingAnchor.get()), chosen.clothingContentId);
  EXPECT_EQ(doll->lips->color, chosen.lipColor);

  ASSERT_NO_FATAL_FAILURE(Save(boutique));
  EXPECT_EQ(EventCount("boutique_doll_saved"), 1);
  ASSERT_TRUE(CustomCharacterSlots::IsSlotFilled(0));
  auto written = CustomCharacterSlots::ReadBlueprint(0);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, chosen) << "the file holds exactly the chosen parts and colours";
  auto icon = CustomCharacterSlots::ReadIcon(0);
  ASSERT_NE(icon, nullptr);
  // Two files for the one filled slot: the blueprint and its icon.
  EXPECT_EQ(engine::Files::List(CustomCharacterSlots::FolderPath()).size(), 2u) << "no temporary file is left";

  ASSERT_TRUE(ui.Tap("Back To Slots"));
  // -1 stands for no slot being open.
  EXPECT_EQ(boutique->loadedSlot, -1);
  EXPECT_EQ(EventCount("boutique_doll_not_saved"), 0);
  EXPECT_NE(boutique->slotIcons[0]->sprite, nullptr) << "the slot shows the new icon";
  EXPECT_TRUE(UiDriver::IsShown("Delete Slot 0"));

  // A restart: the slot opens the same doll, and saving it unchanged changes nothing.
  const std::string before = *engine::Files::ReadText(CustomCharacterSlots::BlueprintPath(0));
  world.Frames(2);
  world.Restart();
  // The restarted app is set up again by hand, and the scene has to be registered before it can be
  // loaded.
  InitApp();
  RegisterAppScene("CollectionServices", [] {});
  world.LoadScene("CollectionServices");
  world.Frames(3);
  ASSERT_NO_FATAL_FAILURE(InstallContent());
  // Fetched again, as the earlier pointer belonged to the scene before the restart; the same goes
  // for doll below.
  boutique = OpenBoutique();
  ASSERT_NE(boutique, nullptr);
  EXPECT_TRUE(UiDriver::IsShown("Delete Slot 0"));
  ASSERT_TRUE(ui.Tap("Slot 0"));
  EXPECT_EQ(boutique->CurrentBlueprint(), chosen);
  doll = boutique->currentCharacter.get();
  ASSERT_NE(doll, nullptr);
  // Parts of a reopened doll arrive over several frames; looking at the anchor sooner could find
  // it still bare.
  ASSERT_TRUE(world.FramesUntil([&] { return doll->PendingComponentLoads() == 0; }, 240));
  EXPECT_EQ(Part(doll->hairAnchor.get()), chosen.hairContentId);
  ASSERT_NO_FATAL_FAILURE(Save(boutique));
  // Compared as text, so even a harmless difference in how the same blueprint is written would
  // fail.
  EXPECT_EQ(*engine::Files::ReadText(CustomCharacterSlots::BlueprintPath(0)), before);
  ASSERT_TRUE(ui.Tap("Back To Slots"));

  // The movie maker's "My dolls" row offers it, and it goes on the stage dressed.
  world.LoadScene(SceneNames::kRecording);
  auto* recording = engine::FindObjectOfType<RecordingController>();
  ASSERT_NE(recording, nullptr);
  ASSERT_TRUE(world.FramesUntil([&] { return recording->initializeComplete && recording->recorder->initialized; }, 300));
  recording->PopulateCustomCharacterPanel();
  RecordingUI* rui = recording->ui.get();
  // The button's key ends in the slot number, so slot 0 is customcharacter_0.
  ASSERT_EQ(rui->currentCustomCharacterButtons.count("customcharacter_0"), 1u);
  RecordingCustomCharacterButton* button = rui->currentCustomCharacterButtons["customcharacter_0"].get();
  ASSERT_NE(button, nullptr);
  recording->SpawnCustomCharacter(button);
  engine::GameObject* piece = nullptr;
  // Spawning finishes in later frames, so the piece is looked up by name until it appears.
  // References can be empty, which is why each is tested before use, and the wait also covers
  // bundles still loading, without which the doll might not be dressed yet.
  ASSERT_TRUE(world.FramesUntil([&] {
    for (auto& ref : recording->Placement().InstancedAssetGameObjects())
      if (auto* o = ref.get(); o && o->name == "customcharacter_0") piece = o;
    return piece != nullptr && recording->recorder->isLoadingAssetBundle == 0;
  }, 300));
  world.Frames(2);
  auto* placed = piece->GetComponentInChildren<CustomCharacter>();
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(Part(placed->hairAnchor.get()), chosen.hairContentId);
  EXPECT_EQ(Part(placed->clothingAnchor.get()), chosen.clothingContentId);
  EXPECT_EQ(placed->lips->color, chosen.lipColor);
}

TEST_F(BoutiqueTest, AFailedIconKeepsTheDollSavedBeforeAndDeletingAsksFirst) {
  ASSERT_NO_FATAL_FAILURE(InstallContent());
  BoutiqueController* boutique = OpenBoutique();
  ASSERT_NE(boutique, nullptr);
  ASSERT_TRUE(ui.Tap("Slot 2"));
  ASSERT_NO_FATAL_FAILURE(Save(boutique));
  // Both files are copied now, to be compared byte for byte after the failed save.
  const std::string blueprint = *engine::Files::ReadText(CustomCharacterSlots::BlueprintPath(2));
  const auto icon = *engine::Files::ReadBytes(CustomCharacterSlots::IconPath(2));

  // A different hair, then a save whose icon cannot be written (a full disk): the old pair stays.
  ASSERT_TRUE(ui.Tap("Next Category"));
  // Two steps on from skin, the category a doll opens with, is hair.
  ASSERT_TRUE(ui.Tap("Next Category"));
  ASSERT_TRUE(ui.Tap("Choice 3"));
  engine::ScopedLogCapture log;
  // With 0 bytes allowed, the very first write fails; -1 below turns the failure off again.
  engine::Files::SetWriteFailureAfterBytes(0);
  ASSERT_NO_FATAL_FAILURE(Save(boutique));
  engine::Files::SetWriteFailureAfterBytes(-1);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "the doll saved before is kept"));
  EXPECT_EQ(*engine::Files::ReadText(CustomCharacterSlots::BlueprintPath(2)), blueprint);
  EXPECT_EQ(*engine::Files::ReadBytes(CustomCharacterSlots::IconPath(2)), icon);
  // The failed attempt must not leave a half-written or temporary file beside the old pair.
  EXPECT_EQ(engine::Files::List(CustomCharacterSlots::FolderPath()).size(), 2u);
  // The one event comes from the first save.
  EXPECT_EQ(EventCount("boutique_doll_saved"), 1) << "a failed save is not reported as saved";
  auto* toast = UiDriver::Find<ScreenKit::Toast>("Toast");
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->Text(), "Your doll could not be saved. Please try again.");
  ASSERT_TRUE(ui.Tap("Back To Slots"));
  EXPECT_TRUE(UiDriver::IsShown("Delete Slot 2")) << "the slot still shows the doll saved before";

  // Delete asks; "no" keeps the doll, "yes" removes both files and the slot shows blank.
  ASSERT_TRUE(ui.Tap("Delete Slot 2"));
  ASSERT_TRUE(ui.Tap("Confirm No"));
  // Asking alone must delete nothing, so the files are checked after "no" before the question is
  // raised a second time.
  EXPECT_TRUE(CustomCharacterSlots::IsSlotFilled(2));
  ASSERT_TRUE(ui.Tap("Delete Slot 2"));
  ASSERT_TRUE(ui.Tap("Confirm Yes"));
  EXPECT_FALSE(engine::Files::Exists(CustomCharacterSlots::BlueprintPath(2)));
  EXPECT_FALSE(engine::Files::Exists(CustomCharacterSlots::IconPath(2)));
  // The files are gone at once; the slot screen is given a frame to follow.
  world.Frames(1);
  EXPECT_FALSE(UiDriver::IsShown("Delete Slot 2"));
}

TEST_F(BoutiqueTest, DamagedOrOrphanedSlotsShowBlankAndOpenAsNewDolls) {
  ASSERT_NO_FATAL_FAILURE(InstallContent());
  ASSERT_TRUE(CustomCharacterSlots::EnsureFolder());
  ASSERT_TRUE(engine::Files::WriteAtomic(CustomCharacterSlots::BlueprintPath(1), std::string("{ not json")));
  ASSERT_TRUE(engine::Files::WriteAtomic(CustomCharacterSlots::IconPath(1), std::string("not a picture")));
  CustomCharacterBlueprint orphan;
  // A readable blueprint that names a particular hair, so that opening slot 3 with it by mistake
  // would differ from the default doll.
  orphan.hairContentId = "hair_bun";
  orphan.hairContentAssetBundle = "custom_hair";
  ASSERT_TRUE(CustomCharacterSlots::WriteBlueprint(3, orphan));  // no icon
  engine::ScopedLogCapture log;
  // The slots are read while the scene opens, so the log capture has to be running already.
  BoutiqueController* boutique = OpenBoutique();
  ASSERT_NE(boutique, nullptr);
  EXPECT_TRUE(log.Contains(engine::LogType::Error, "slot 1 cannot be read"));
  EXPECT_FALSE(UiDriver::IsShown("Delete Slot 1"));
  EXPECT_FALSE(UiDriver::IsShown("Delete Slot 3"));
  for (int slot : {1, 3}) {
    ASSERT_TRUE(ui.Tap("Slot " + std::to_string(slot)));
    // Neither the unreadable file nor the orphan's hair may find its way into the new doll.
    EXPECT_EQ(boutique->CurrentBlueprint(), boutique->componentInventory.DefaultBlueprint()) << slot;
    ASSERT_TRUE(ui.Tap("Back To Slots"));
  }
  // One for each of the two slots, which shows that both were treated as empty and not as saved
  // dolls being opened.
  EXPECT_EQ(EventCount("boutique_doll_created"), 2);
  // The damaged file is the child's: it is kept until they save over it.
  EXPECT_EQ(*engine::Files::ReadText(CustomCharacterSlots::BlueprintPath(1)), "{ not json");
  // An empty slot left without saving is reported as not saved.
  EXPECT_EQ(EventCount("boutique_doll_not_saved"), 2);
  // The back key leaves for the hub from the slot screen.
  boutique->HandleBackButton();
  // No slot is open at this point, since the loop went back to the slot screen each time.
  EXPECT_TRUE(SceneIs(SceneNames::kTitleScreen));
}

}  // namespace
