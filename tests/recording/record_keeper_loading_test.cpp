// Putting content on the stage: every catalogue item from the sample content becomes a recordable
// entity, designed dolls arrive dressed (also when a part bundle loads a frame later), duplicates are
// refused, the pending-load counter returns to 0, and the resource list never runs ahead of the
// entity list.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "collection/content_catalogue.h"
#include "collection/custom_character.h"
#include "collection/stage_content_fixture.h"
#include "engine/display.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"

namespace {

// Gives each tinted part a different colour, so two swapped parts would show in a comparison.
// Without a hair id the hair bundle is left blank too, which makes a doll that has one bundle less
// to load.
CustomCharacterBlueprint Blueprint(const std::string& aHair = "hair_pigtails", const std::string& aOutfit = "outfit_overalls") {
  CustomCharacterBlueprint b;
  b.skinColor = {0.55f, 0.36f, 0.24f, 1};
  b.eyeColor = {0.2f, 0.5f, 0.9f, 1};
  b.eyeBrowColor = {0.9f, 0.5f, 0.2f, 1};
  b.lipColor = {0.8f, 0.1f, 0.4f, 1};
  b.makeupColor = {0.6f, 0.4f, 1, 0.55f};
  b.hairContentId = aHair;
  b.hairContentAssetBundle = aHair.empty() ? "" : "custom_hair";
  b.clothingContentId = aOutfit;
  b.clothingContentAssetBundle = "custom_outfits";
  return b;
}

// Adds a RecordKeeper to the stage content fixture, which supplies the world, the bundle manager
// and the Load and Text helpers. Tests add pieces through the recorder, wait for its load counter
// to drain and then compare its two lists.
class StageLoadingTest : public stage_test::StageContentTest {
 protected:
  // The base set-up comes first, because the world must exist before an object is created in it.
  // One frame then passes so that the recorder has been through a frame before a test uses it.
  void SetUp() override {
    StageContentTest::SetUp();
    recorder = engine::GameObject::Create("Recorder")->AddComponent<RecordKeeper>();
    world.Frames(1);
  }
  // Entity i and resource i must describe the same piece. The sizes are asserted first because the
  // loop indexes both lists with one counter. A failed ASSERT leaves this helper but not the test
  // that called it.
  void ExpectListsInStep() {
    ASSERT_EQ(recorder->allResources.size(), recorder->allEntities.size());
    for (size_t i = 0; i < recorder->allEntities.size(); ++i) {
      ASSERT_TRUE(recorder->allEntities[i].get()) << i;
      EXPECT_EQ(recorder->allEntities[i]->gameObject().name, recorder->allResources[i].resourceName) << i;
    }
  }
  // Waits for the shared counter and not for one particular addition, so it also succeeds at once
  // when nothing is pending. It gives up after 240 frames, which is why callers assert the result.
  bool WaitForLoads() {
    return world.FramesUntil([&] { return recorder->isLoadingAssetBundle == 0; }, 240);
  }
  // Not owned by the fixture: the component belongs to the Recorder object that SetUp creates anew
  // for each test.
  RecordKeeper* recorder = nullptr;
};

TEST_F(StageLoadingTest, EveryCatalogueItemLoadsAsARecordableEntity) {
  engine::ScopedLogCapture capture;  // stage components of other subsystems are not registered here
  ASSERT_TRUE(Load(ContentCatalogue::seriesListBundleName));
  auto list = SeriesList::FromJson(Text(ContentCatalogue::seriesListBundleName, ContentCatalogue::seriesListAssetName));
  ASSERT_TRUE(list);
  std::vector<UnlockableContent> items;
  std::set<std::string> seen;  // the stock series is listed twice: for the first movie and for later ones
  for (const ContentSeries& s : list->series)
    for (const std::string& bundle : {s.CharactersAssetBundle(), s.BackgroundsAssetBundle(), s.PropsAssetBundle()}) {
      // insert reports false for a bundle already in the set. Collecting it twice would list its
      // items twice, and the second addition of the same name would be refused and fail the test.
      if (!seen.insert(bundle).second) continue;
      ASSERT_TRUE(Load(bundle));
      auto inventory = ContentCatalogue::LoadInventory(bundle);
      ASSERT_TRUE(inventory);
      items.insert(items.end(), inventory->content.begin(), inventory->content.end());
    }
  // Closed again, so every addition starts its own bundle load, as the recording stage's taps do.
  manager->UnloadAllBundles();
  // Keeps the loop below from passing with next to nothing to check if the catalogue came back
  // almost empty.
  ASSERT_GE(items.size(), 20u);
  for (const UnlockableContent& item : items) {
    // The optional separates three outcomes: no answer yet, an answer with null for a failure, and
    // an answer with an entity. Declared inside the loop, it starts without an answer for each
    // item.
    std::optional<RecordKeeperEntity*> added;
    ASSERT_TRUE(recorder->AddEntityFromAssetBundle(item.assetBundleName, item.contentName, item.contentName, true,
                                                   [&](RecordKeeperEntity* aEntity) { added = aEntity; }))
        << item.contentName;
    ASSERT_TRUE(WaitForLoads()) << item.contentName;
    ASSERT_TRUE(added.has_value()) << item.contentName;
    ASSERT_NE(*added, nullptr) << item.contentName;
    EXPECT_EQ((*added)->gameObject().name, item.contentName);
    // The newest entry is this item because the loop waits for each load to end before it asks for
    // the next one.
    EXPECT_EQ(recorder->allEntities.back().get(), *added);
    EXPECT_EQ(recorder->allResources.back().bundleName, item.assetBundleName);
  }
  EXPECT_EQ(recorder->allEntities.size(), items.size());
  ExpectListsInStep();
}

TEST_F(StageLoadingTest, TheSameAssetIsAddedOnceAlsoWhileItsBundleIsStillLoading) {
  engine::ScopedLogCapture capture;
  EXPECT_TRUE(recorder->AddEntityFromAssetBundle("characters_ocean", "Coral", "Coral", true));
  // The load is still pending here, so the refusal on the next line shows that the name is claimed
  // when the request is made and not when the piece arrives.
  EXPECT_EQ(recorder->isLoadingAssetBundle, 1);
  EXPECT_FALSE(recorder->AddEntityFromAssetBundle("characters_ocean", "Coral", "Coral", true));
  ASSERT_TRUE(WaitForLoads());
  EXPECT_FALSE(recorder->AddEntityFromAssetBundle("characters_ocean", "Coral", "Coral", true));
  EXPECT_EQ(recorder->allEntities.size(), 1u);
  EXPECT_EQ(recorder->isLoadingAssetBundle, 0);
  // Removed from the stage, it may be placed again.
  RecordKeeperEntity* coral = recorder->allEntities[0].get();
  // The record is taken off the lists before the object is destroyed, while the entity pointer is
  // still good to pass.
  recorder->RemoveEntity(coral, "Coral");
  engine::Destroy(&coral->gameObject());
  EXPECT_TRUE(recorder->AddEntityFromAssetBundle("characters_ocean", "Coral", "Coral", true));
  // No wait is needed this time: the first addition left the bundle open, so the piece is on the
  // stage when the call returns.
  EXPECT_EQ(recorder->allEntities.size(), 1u);
  ExpectListsInStep();
}

TEST_F(StageLoadingTest, AFailedAdditionLeavesNoRecordAndIsNotTriedAgain) {
  engine::ScopedLogCapture capture;
  // A piece that does exist opens the bundle first, so the failure that follows concerns the asset
  // and not the bundle.
  ASSERT_TRUE(recorder->AddEntityFromAssetBundle("props_meadow", "Kite", "Kite", true));
  ASSERT_TRUE(WaitForLoads());
  const size_t before = recorder->allEntities.size();

  std::optional<RecordKeeperEntity*> added;
  // True means only that the request was accepted. The failure is reported later through the
  // callback, which receives null.
  EXPECT_TRUE(recorder->AddEntityFromAssetBundle("props_meadow", "NoSuchProp", "NoSuchProp", true,
                                                 [&](RecordKeeperEntity* aEntity) { added = aEntity; }));
  ASSERT_TRUE(WaitForLoads());
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(*added, nullptr);
  EXPECT_TRUE(capture.Contains("RecordKeeper.AddEntityFromAssetBundle: Could not load asset NoSuchProp from bundle props_meadow"));
  EXPECT_EQ(recorder->allEntities.size(), before);
  ExpectListsInStep();
  // The name stays claimed although neither list has an entry for it, so a free place in
  // allResources does not mean that a name can be used.
  EXPECT_TRUE(recorder->IsResourceNameTaken("NoSuchProp"));
  EXPECT_FALSE(recorder->AddEntityFromAssetBundle("props_meadow", "NoSuchProp", "NoSuchProp", true));

  // A bundle the store does not know answers at once; a name with path or bracket pieces is refused.
  EXPECT_TRUE(recorder->AddEntityFromAssetBundle("no_such_bundle", "Thing", "Thing", true));
  // The counter is back at 0 without a frame passing, so an unknown bundle leaves no load pending
  // even though the request returned true.
  EXPECT_EQ(recorder->isLoadingAssetBundle, 0);
  for (const char* name : {"Kite (1)", "../Kite", "a/b", ""}) EXPECT_FALSE(recorder->AddEntityFromAssetBundle("props_meadow", name, name, true)) << name;
  // A template without a RecordKeeperEntity (a hair part) is not left on the stage.
  ASSERT_TRUE(recorder->AddEntityFromAssetBundle("custom_hair", "hair_bob", "hair_bob", true));
  ASSERT_TRUE(WaitForLoads());
  EXPECT_TRUE(capture.Contains("RecordKeeper.AddEntityFromAssetBundle: Loaded GameObject does not contain a RecordKeeperEntityComponent."));
  // Destruction takes effect with the frame, so one has to pass before Find can show that the
  // rejected hair part is gone.
  world.Frames(1);
  EXPECT_EQ(engine::GameObject::Find("hair_bob"), nullptr);
  EXPECT_EQ(recorder->allEntities.size(), before);
  ExpectListsInStep();
}

TEST_F(StageLoadingTest, BuiltInObjectsAndTheMissingResourceStandIn) {
  engine::ScopedLogCapture capture;
  RecordKeeperEntity* standIn = recorder->AddEntityFromResources("NoSuchBuiltIn", "NoSuchBuiltIn");
  ASSERT_NE(standIn, nullptr);
  EXPECT_EQ(standIn->gameObject().name, "NoSuchBuiltIn");
  EXPECT_NE(standIn->gameObject().GetComponent<engine::SpriteRenderer>(), nullptr);  // the magenta box
  EXPECT_EQ(recorder->allResources.back().resourceName, "NoSuchBuiltIn");
  EXPECT_EQ(recorder->allResources.back().bundleName, "Resources");
  EXPECT_EQ(recorder->AddEntityFromResources("NoSuchBuiltIn", "NoSuchBuiltIn"), nullptr);

  // A built-in template that is not recordable is refused and leaves nothing behind.
  auto plain = engine::ObjectTemplate::FromJson(R"({"name": "Plain", "components": [{"type": "SpriteRenderer"}]})", "Plain");
  engine::Resources::table()->Add("Plain", plain);
  EXPECT_EQ(recorder->AddEntityFromResources("Plain", "Plain"), nullptr);
  EXPECT_TRUE(capture.Contains(engine::LogType::Warning,
                               "RecordKeeper.AddEntityFromResources: Plain does not contain a RecordKeeperEntityComponent."));
  world.Frames(1);
  EXPECT_EQ(engine::GameObject::Find("Plain"), nullptr);
  auto recordable = engine::ObjectTemplate::FromJson(
      R"({"name": "Box", "components": [{"type": "SpriteRenderer"}, {"type": "RecordKeeperEntity"}]})", "Box");
  engine::Resources::table()->Add("Box", recordable);
  EXPECT_NE(recorder->AddEntityFromResources("Box", "Box"), nullptr);
  EXPECT_EQ(recorder->allEntities.size(), 2u);
  ExpectListsInStep();
}

TEST_F(StageLoadingTest, NamesThatCannotStandInTheIndexFileAreRefusedByEveryAddition) {
  engine::ScopedLogCapture capture;
  // With the bundles open a doll would be finished within the call, so the empty lists and the
  // zero counter below mean a refusal and not a load that is still under way.
  for (const char* b : {"custom_character_components", "custom_hair", "custom_outfits"}) ASSERT_TRUE(Load(b));
  auto withHair = [](const std::string& aHair) {
    CustomCharacterBlueprint b = Blueprint();
    b.hairContentId = aHair;
    return b;
  };
  CustomCharacterBlueprint outsideBundle = Blueprint();
  outsideBundle.clothingContentAssetBundle = "../custom_outfits";
  // Each refused function returns true when the addition was turned down, because the calls signal
  // it differently: null for built-ins, false for dolls. The what text identifies the case in a
  // failure message.
  struct Case {
    const char* what;
    std::function<bool()> refused;
  };
  // The functions capture the locals above by reference, so they must run inside this test. The
  // hair case uses a valid key, customcharacter_0, so that the check below can tell whether a bad
  // part still claims the key.
  const Case cases[] = {
      {"built-in with a path", [&] { return recorder->AddEntityFromResources("props/Kite", "props/Kite") == nullptr; }},
      {"built-in with a bracket", [&] { return recorder->AddEntityFromResources("Kite (1)", "Kite (1)") == nullptr; }},
      {"doll key with a path", [&] { return !recorder->AddCustomCharacters(Blueprint(), "dolls/customcharacter_0", "doll", true); }},
      {"doll part with a bracket", [&] { return !recorder->AddCustomCharacters(withHair("hair (long)"), "customcharacter_0", "doll", true); }},
      {"doll bundle outside the folder", [&] { return !recorder->AddCustomCharacters(outsideBundle, "customcharacter_1", "doll", true); }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.refused()) << c.what;
  EXPECT_TRUE(recorder->allEntities.empty());
  EXPECT_TRUE(recorder->allResources.empty());
  EXPECT_EQ(recorder->isLoadingAssetBundle, 0);
  EXPECT_FALSE(recorder->IsResourceNameTaken("customcharacter_0")) << "a refused doll does not hold its slot's name";
  // The doll cases all use doll as the object name, so a single Find after the frame covers them.
  world.Frames(1);
  EXPECT_EQ(engine::GameObject::Find("doll"), nullptr);
}

TEST_F(StageLoadingTest, ADesignedDollWithItsBundlesOpenIsOnTheStageWhenTheCallReturns) {
  engine::ScopedLogCapture capture;
  // With all three bundles open there is nothing to wait for, and no frame passes between the
  // addition and the checks on the doll's look.
  for (const char* b : {"custom_character_components", "custom_hair", "custom_outfits"}) ASSERT_TRUE(Load(b));
  const CustomCharacterBlueprint b = Blueprint();
  ASSERT_TRUE(recorder->AddCustomCharacters(b, "customcharacter_2", "customcharacter_2", true));
  EXPECT_EQ(recorder->isLoadingAssetBundle, 0);
  ASSERT_EQ(recorder->allEntities.size(), 1u);
  auto* doll = recorder->allEntities[0]->gameObject().GetComponent<CustomCharacter>();
  ASSERT_NE(doll, nullptr);
  EXPECT_EQ(doll->gameObject().name, "customcharacter_2");
  // The skin is a list of renderers that share one tint, while eyes, brows, lips and make-up have
  // a renderer each.
  for (auto& r : doll->skin) EXPECT_EQ(r->color, b.skinColor);
  EXPECT_EQ(doll->eyes->color, b.eyeColor);
  EXPECT_EQ(doll->eyeBrows->color, b.eyeBrowColor);
  EXPECT_EQ(doll->lips->color, b.lipColor);
  EXPECT_EQ(doll->makeup->color, b.makeupColor);
  ASSERT_EQ(LiveChildren(doll->hairAnchor.get()), 1);
  EXPECT_EQ(doll->hairAnchor->transform.GetChild(0)->gameObject().name, "hair_pigtails");
  ASSERT_EQ(LiveChildren(doll->clothingAnchor.get()), 1);
  EXPECT_EQ(doll->clothingAnchor->transform.GetChild(0)->gameObject().name, "outfit_overalls");
  // The recording keeps the look with the resource record.
  const ResourceData& resource = recorder->allResources[0];
  EXPECT_EQ(resource.resourceName, "customcharacter_2");
  EXPECT_EQ(resource.bundleName, "custom_character_components");
  ASSERT_TRUE(resource.blueprint);
  // The stored look is turned back into a blueprint and compared as a whole, so a field lost on
  // the way in or out would show.
  EXPECT_EQ(CustomCharacterBlueprint::FromDollLook(*resource.blueprint), b);
  EXPECT_FALSE(recorder->AddCustomCharacters(b, "customcharacter_2", "customcharacter_2", true));

  // The doll template dressed twice keeps one hair and one outfit.
  doll->LoadBlueprint(Blueprint("hair_bun", "outfit_hoodie"));
  // The children are counted after a frame, so that parts replaced by the second LoadBlueprint
  // have had time to leave their anchors.
  world.Frames(1);
  EXPECT_EQ(doll->hairAnchor->transform.ChildCount(), 1);
  EXPECT_EQ(doll->clothingAnchor->transform.ChildCount(), 1);
  EXPECT_EQ(doll->hairAnchor->transform.GetChild(0)->gameObject().name, "hair_bun");
}

TEST_F(StageLoadingTest, ADesignedDollWhosePartBundleLoadsAFrameLaterArrivesThen) {
  engine::ScopedLogCapture capture;
  // The hair bundle is deliberately left closed. It is the only load the doll has to wait for,
  // which is why the counter below reads 1.
  for (const char* b : {"custom_character_components", "custom_outfits"}) ASSERT_TRUE(Load(b));
  std::optional<RecordKeeperEntity*> added;
  ASSERT_TRUE(recorder->AddCustomCharacters(Blueprint(), "customcharacter_0", "customcharacter_0", true,
                                            [&](RecordKeeperEntity* aEntity) { added = aEntity; }));
  EXPECT_EQ(recorder->isLoadingAssetBundle, 1);
  // While a part is missing the doll is not recorded and the callback stays silent, so a
  // half-dressed doll never appears in the list.
  EXPECT_TRUE(recorder->allEntities.empty());
  EXPECT_FALSE(added.has_value());
  ASSERT_TRUE(WaitForLoads());
  // Checks both that the callback ran and that it was given an entity.
  ASSERT_TRUE(added.has_value() && *added);
  ASSERT_EQ(recorder->allEntities.size(), 1u);
  auto* doll = (*added)->gameObject().GetComponent<CustomCharacter>();
  ASSERT_NE(doll, nullptr);
  EXPECT_EQ(LiveChildren(doll->hairAnchor.get()), 1);
  EXPECT_EQ(LiveChildren(doll->clothingAnchor.get()), 1);
  ExpectListsInStep();
}

TEST_F(StageLoadingTest, ADollIsMadeEvenWhenAnotherAdditionIsOutstanding) {
  engine::ScopedLogCapture capture;
  // A stock doll from a bundle that takes a few frames, then a designed doll whose bundles are all
  // closed: the shared counter only reaches 0 after both, but each is made when its own loads end.
  ASSERT_TRUE(recorder->AddEntityFromAssetBundle("characters_space", "Nova", "Nova", true));
  ASSERT_TRUE(recorder->AddCustomCharacters(Blueprint("", "outfit_spacesuit"), "customcharacter_5", "customcharacter_5", true));
  // One load for characters_space plus two for the doll, custom_character_components and
  // custom_outfits, makes 3.
  EXPECT_EQ(recorder->isLoadingAssetBundle, 3);  // the empty hair needs no load
  ASSERT_TRUE(WaitForLoads());
  ASSERT_EQ(recorder->allEntities.size(), 2u);
  ExpectListsInStep();
  // The doll is looked up by name because the order in which the two pieces join the list depends
  // on which loads end first.
  auto* doll = engine::GameObject::Find("customcharacter_5")->GetComponent<CustomCharacter>();
  EXPECT_EQ(LiveChildren(doll->hairAnchor.get()), 0);
  EXPECT_EQ(LiveChildren(doll->clothingAnchor.get()), 1);
}

TEST_F(StageLoadingTest, APieceThatArrivesDuringARecordingJoinsWhenItStops) {
  engine::ScopedLogCapture capture;
  // Puts one piece on the stage before the recording starts, which gives a known entity count to
  // compare with.
  ASSERT_TRUE(recorder->AddEntityFromAssetBundle("props_ocean", "Starfish", "Starfish", true));
  ASSERT_TRUE(WaitForLoads());
  ASSERT_FALSE(recorder->allEntities.empty());
  const size_t before = recorder->allEntities.size();
  std::optional<RecordKeeperEntity*> added;
  // Finn is requested before the recording starts, and his bundle finishes loading while it runs.
  ASSERT_TRUE(recorder->AddEntityFromAssetBundle("characters_ocean", "Finn", "Finn", true, [&](RecordKeeperEntity* aEntity) { added = aEntity; }));
  ASSERT_TRUE(recorder->StartRecording("JoinTest", true));
  ASSERT_TRUE(WaitForLoads());
  // The counter is already 0, so the extra frames show that Finn is being held back and is not
  // merely late.
  world.Frames(3);
  EXPECT_FALSE(added.has_value());
  EXPECT_EQ(recorder->allEntities.size(), before);
  // A piece that is waiting still holds its name, so it cannot be requested a second time.
  EXPECT_FALSE(recorder->AddEntityFromAssetBundle("characters_ocean", "Finn", "Finn", true));
  engine::GameObject* finn = nullptr;
  // Finn has been created but is kept inactive while the recording runs. Going through all objects
  // finds him whatever his active state, and the pointer is kept for the check after the stop.
  for (auto* o : engine::AllObjects())
    if (o->name == "Finn") finn = o;
  ASSERT_NE(finn, nullptr);
  EXPECT_FALSE(finn->ActiveSelf());
  EXPECT_EQ(recorder->AddEntityFromResources("Other", "Other"), nullptr);
  ASSERT_TRUE(recorder->StopRecording(false));
  recorder->Stop();
  // Waiting pieces join in the frames after the stop, so the callback is checked only once these
  // have passed.
  world.Frames(2);
  ASSERT_TRUE(added.has_value() && *added);
  // This is the same object that was found during the recording: it is switched on and not created
  // again.
  EXPECT_TRUE(finn->ActiveSelf());
  EXPECT_EQ(recorder->allEntities.size(), before + 1);
  ExpectListsInStep();
}

TEST_F(StageLoadingTest, WithoutTheBundleStoreBundleAdditionsAreRefused) {
  engine::ScopedLogCapture capture;
  // The store has to be gone before the next line runs, and a plain Destroy would leave it until
  // the frame ends.
  engine::DestroyImmediate(&manager->gameObject());
  // Clears the fixture's pointer, which would otherwise refer to a destroyed component.
  manager = nullptr;
  EXPECT_FALSE(recorder->AddEntityFromAssetBundle("characters_meadow", "Rosa", "Rosa", true));
  EXPECT_TRUE(capture.Contains("RecordKeeper.AddEntityFromAssetBundle: AssetBundleManager does not exist."));
  EXPECT_FALSE(recorder->AddCustomCharacters(Blueprint(), "customcharacter_1", "customcharacter_1", true));
  EXPECT_TRUE(capture.Contains("RecordKeeper.AddCustomCharacters: AssetBundleManager does not exist."));
  // The missing store is noticed before anything is claimed: no load is counted and the name
  // remains free.
  EXPECT_EQ(recorder->isLoadingAssetBundle, 0);
  EXPECT_FALSE(recorder->IsResourceNameTaken("Rosa"));
}

// A designed doll beside two stock dolls on a background, drawn headless and kept as
// designed_doll_stage.png in the build folder to look at.
TEST_F(StageLoadingTest, ScreenshotOfADesignedDollBesideTwoStockDolls) {
  engine::ScopedLogCapture capture;
  auto* cameraObject = engine::GameObject::Create("Main Camera");
  cameraObject->tag = "MainCamera";
  cameraObject->transform.localPosition = {0, 0, -10};
  auto* camera = cameraObject->AddComponent<engine::Camera>();
  camera->orthographicSize = 3.6f;

  std::vector<std::pair<std::string, std::string>> pieces = {
      {"backgrounds_meadow", "SunnyMeadow"}, {"characters_meadow", "Rosa"}, {"characters_meadow", "Milo"}};
  for (auto& [bundle, asset] : pieces) {
    ASSERT_TRUE(recorder->AddEntityFromAssetBundle(bundle, asset, asset, true));
    ASSERT_TRUE(WaitForLoads());
  }
  const CustomCharacterBlueprint b = Blueprint("hair_curly", "outfit_dress");
  ASSERT_TRUE(recorder->AddCustomCharacters(b, "customcharacter_1", "customcharacter_1", true));
  ASSERT_TRUE(WaitForLoads());
  // Three stock pieces and the designed doll.
  ASSERT_EQ(recorder->allEntities.size(), 4u);
  // The ASSERT needs a function that returns void, and when it fails it leaves only this lambda.
  auto at = [&](const std::string& aName, engine::Vector3 aPosition) {
    auto* o = engine::GameObject::Find(aName);
    ASSERT_NE(o, nullptr) << aName;
    o->transform.localPosition = aPosition;
  };
  // The camera stands at z -10, so the background at 5 is farther away than the dolls at 0 and
  // lies behind them.
  at("SunnyMeadow", {0, 0, 5});
  at("Rosa", {-3.6f, -3.4f, 0});
  at("customcharacter_1", {0, -3.4f, 0});
  at("Milo", {3.6f, -3.4f, 0});
  // The pieces were moved after the last frame, so new frames have to run before the picture shows
  // them in place.
  world.Frames(2);
  const std::string path = std::string(POMZEE_BINARY_DIR) + "/designed_doll_stage.png";
  ASSERT_TRUE(engine::Display::SaveScreenshot(path));

  // The designed doll's face shows its skin tint: a good share of the head's box on the screen is
  // that colour (the rest is eyes, lips, make-up, outline, the hair over it and the sky around it).
  auto* doll = engine::GameObject::Find("customcharacter_1")->GetComponent<CustomCharacter>();
  // Relies on the head being the last renderer in the skin list. The assert below stops the test
  // if that order changes, since the pixel count would otherwise measure another body part.
  auto* head = doll->skin.back().get();
  ASSERT_EQ(head->gameObject().name, "Head");
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(engine::Display::ReadPixels(rgba, w, h));
  // Screen points are multiplied by this scale to get pixel positions in the buffer that was read
  // back.
  const float scale = engine::Display::Scale();
  engine::Bounds box = head->bounds();
  engine::Vector3 a = camera->WorldToScreenPoint(box.min()), c = camera->WorldToScreenPoint(box.max());
  int skinPixels = 0, samples = 0;
  // The lower and upper bounds are sorted with min and max, because the vertical axis may run the
  // other way on the screen than in the world. Steps of 2 in both directions sample about a
  // quarter of the pixels.
  for (int y = static_cast<int>(std::min(a.y, c.y) * scale); y < static_cast<int>(std::max(a.y, c.y) * scale); y += 2)
    for (int x = static_cast<int>(std::min(a.x, c.x) * scale); x < static_cast<int>(std::max(a.x, c.x) * scale); x += 2) {
      // Parts of the head's box outside the picture are skipped before the buffer is indexed, and
      // they do not count as samples.
      if (x < 0 || y < 0 || x >= w || y >= h) continue;
      // Each pixel takes four bytes, row after row. In a picture 1280 wide, x 10 and y 2 give (2 *
      // 1280 + 10) * 4 = 10280.
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      ++samples;
      // The comparison adds 1 or 0. A tolerance of 0.05 is about 12 steps of 255, so a red of
      // 0.55, or 140, accepts roughly 128 to 152. All three channels must fit.
      skinPixels += std::abs(p[0] / 255.0f - b.skinColor.r) < 0.05f && std::abs(p[1] / 255.0f - b.skinColor.g) < 0.05f &&
                    std::abs(p[2] / 255.0f - b.skinColor.b) < 0.05f;
    }
  // A head that is off the screen or tiny would leave few samples or none and make the share below
  // meaningless.
  ASSERT_GT(samples, 100);
  // More than one sample in eight must match: with 800 samples, at least 101.
  EXPECT_GT(skinPixels, samples / 8);
}

}  // namespace
