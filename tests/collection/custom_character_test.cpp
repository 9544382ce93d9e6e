// Designed dolls: the blueprint file format, the slot files, the component inventory, and the doll
// template from the sample content dressed by a blueprint.
#include <gtest/gtest.h>

#include "support/app_world.h"
#include "collection/custom_character.h"
#include "collection/custom_character_blueprint.h"
#include "collection/stage_content_fixture.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/render/texture.h"
#include "engine/test_world.h"

namespace {

// Takes designed dolls from text to a dressed figure: the blueprint as JSON, its slot files on
// disk, the inventory that supplies defaults, and a doll instance made from the bundled template.
// The sample blueprint built here is the shared input; it must come back equal from the doll look
// and from a slot file, and the doll tests apply it and then read the tints and parts off the
// instance. The fixture's MakeDoll needs the components bundle loaded first, while a part may be
// requested before its own bundle is open and then arrives some frames later.
CustomCharacterBlueprint SampleBlueprint() {
  CustomCharacterBlueprint b;
  // These channel values are exact in binary floating point, so the colours can be compared for
  // equality after a trip through a file. The five colours also differ from each other, so a tint
  // on the wrong layer is noticed.
  b.skinColor = {0.5f, 0.25f, 0.125f, 1};
  b.eyeColor = {0, 0.5f, 1, 1};
  b.eyeBrowColor = {0.25f, 0.125f, 0, 1};
  b.lipColor = {1, 0, 0.5f, 1};
  b.makeupColor = {1, 0.5f, 0.75f, 0.5f};
  b.hairContentId = "hair_curly";
  b.hairContentAssetBundle = "custom_hair";
  b.clothingContentId = "outfit_sailor";
  b.clothingContentAssetBundle = "custom_outfits";
  return b;
}

TEST(CustomCharacterBlueprintJson, IsWrittenPrettyWithItsKeysInFieldOrder) {
  CustomCharacterBlueprint b;
  // 0.55 and 0.2 have no exact float form. The expected text holds the short decimals, so a writer
  // that widened the float to a double and printed it in full would fail with 0.550000011920929.
  b.skinColor = {1, 0.55f, 0.2f, 1};
  b.hairContentId = "hair_bob";
  b.hairContentAssetBundle = "custom_hair";
  b.clothingContentId = "outfit_dress";
  b.clothingContentAssetBundle = "custom_outfits";
  // The whole text is compared, so the key order, the four-space indent and the ".0" on whole
  // numbers all belong to the format. The colours left unset are written as four zeros, alpha
  // included.
  const std::string expected = R"({
    "skinColor": {
        "r": 1.0,
        "g": 0.55,
        "b": 0.2,
        "a": 1.0
    },
    "eyeColor": {
        "r": 0.0,
        "g": 0.0,
        "b": 0.0,
        "a": 0.0
    },
    "eyeBrowColor": {
        "r": 0.0,
        "g": 0.0,
        "b": 0.0,
        "a": 0.0
    },
    "lipColor": {
        "r": 0.0,
        "g": 0.0,
        "b": 0.0,
        "a": 0.0
    },
    "makeupColor": {
        "r": 0.0,
        "g": 0.0,
        "b": 0.0,
        "a": 0.0
    },
    "hairContentId": "hair_bob",
    "hairContentAssetBundle": "custom_hair",
    "clothingContentId": "outfit_dress",
    "clothingContentAssetBundle": "custom_outfits"
})";
  EXPECT_EQ(b.ToJson(), expected);
  // The short decimals must round back to the same floats. A failed parse gives an empty result,
  // which does not equal the blueprint either.
  EXPECT_EQ(CustomCharacterBlueprint::FromJson(expected), b);
}

TEST(CustomCharacterBlueprintJson, ReadsAnyLayoutAndKeepsDefaultsForWhatIsMissing) {
  engine::ScopedLogCapture capture;
  // One text mixes a good name, an unknown key, a colour with one channel, and values of the wrong
  // type. Each bad field falls back by itself without failing the read: {"g":0.5} becomes (0, 0.5,
  // 0, 0), and the number 7 given as a name becomes an empty name.
  auto b = CustomCharacterBlueprint::FromJson(
      R"({"hairContentId":"hair_bun","other":{"x":1},"eyeColor":{"g":0.5},"lipColor":"red","clothingContentId":7})");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->hairContentId, "hair_bun");
  EXPECT_EQ(b->hairContentAssetBundle, "");
  EXPECT_EQ(b->clothingContentId, "");
  EXPECT_EQ(b->eyeColor, engine::Color(0, 0.5f, 0, 0));
  EXPECT_EQ(b->lipColor, engine::Color(0, 0, 0, 0));
  EXPECT_EQ(b->skinColor, engine::Color(0, 0, 0, 0));

  // Names that are not plain content names (they end up in bundle look-ups and in recordings).
  auto hostile = CustomCharacterBlueprint::FromJson(
      R"j({"hairContentId":"../../etc/passwd","hairContentAssetBundle":"custom_hair","clothingContentId":"a (b)","clothingContentAssetBundle":"x/y"})j");
  ASSERT_TRUE(hostile);
  EXPECT_EQ(hostile->hairContentId, "");
  EXPECT_EQ(hostile->hairContentAssetBundle, "custom_hair");
  EXPECT_EQ(hostile->clothingContentId, "");
  EXPECT_EQ(hostile->clothingContentAssetBundle, "");
  // Three of the four names are refused, each with a warning. The count is a lower bound because
  // the same capture also covers the first text above.
  EXPECT_GE(capture.Count(engine::LogType::Warning), 3);

  // Without a well-formed root object there is no blueprint at all, unlike a single bad field.
  // "[]" and "42" are valid JSON of the wrong kind; the last text fails on its trailing comma.
  for (const char* text : {"", "{", "[]", "42", "{\"skinColor\": {\"r\": 1,}}"}) EXPECT_FALSE(CustomCharacterBlueprint::FromJson(text)) << text;
  // Through the recording's doll look and back.
  EXPECT_EQ(CustomCharacterBlueprint::FromDollLook(SampleBlueprint().ToDollLook()), SampleBlueprint());
}

TEST(CustomCharacterSlotFiles, AreOfferedWhenBothExistAndAnUnreadableBlueprintIsKept) {
  AppWorld world;
  EXPECT_EQ(CustomCharacterSlots::SlotKey(3), "customcharacter_3");
  EXPECT_EQ(CustomCharacterSlots::BlueprintPath(3), engine::Files::Join(world.dataPath(), "CustomCharacters/customcharacter_3.json"));
  EXPECT_EQ(CustomCharacterSlots::IconPath(5), engine::Files::Join(world.dataPath(), "CustomCharacters/icon_5.png"));
  EXPECT_EQ(CustomCharacter::maxSlots, 6);

  ASSERT_TRUE(CustomCharacterSlots::WriteBlueprint(0, SampleBlueprint()));
  EXPECT_FALSE(CustomCharacterSlots::IsSlotFilled(0));  // no icon yet
  // The icon is a properly encoded PNG because ReadIcon has to decode it; its 512 pixels come back
  // as the width of the sprite's rect.
  auto icon = engine::Texture::Solid(512, 512, {1, 0, 1, 1});
  std::vector<uint8_t> png;
  ASSERT_TRUE(engine::EncodePng(icon->pixels().data(), 512, 512, png));
  ASSERT_TRUE(engine::Files::WriteAtomic(CustomCharacterSlots::IconPath(0), png.data(), png.size()));
  EXPECT_TRUE(CustomCharacterSlots::IsSlotFilled(0));
  EXPECT_EQ(CustomCharacterSlots::ReadBlueprint(0), SampleBlueprint());
  auto sprite = CustomCharacterSlots::ReadIcon(0);
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->rect.width, 512);
  EXPECT_EQ(sprite->pivot.x, 0.5f);
  EXPECT_EQ(sprite->pivot.y, 0.5f);
  // An icon left without its blueprint is not a doll.
  ASSERT_TRUE(engine::Files::WriteAtomic(CustomCharacterSlots::IconPath(1), png.data(), png.size()));
  EXPECT_FALSE(CustomCharacterSlots::IsSlotFilled(1));
  EXPECT_FALSE(CustomCharacterSlots::ReadBlueprint(1));
  // With six slots the valid numbers are 0 to 5, so -1 and 6 are the nearest values outside.
  // Reading, writing and the filled check must each refuse them.
  for (int slot : {-1, 6}) {
    engine::ScopedLogCapture capture;
    EXPECT_FALSE(CustomCharacterSlots::IsSlotFilled(slot));
    EXPECT_FALSE(CustomCharacterSlots::ReadBlueprint(slot));
    EXPECT_FALSE(CustomCharacterSlots::WriteBlueprint(slot, SampleBlueprint()));
  }

  // A damaged blueprint: reported, unreadable, and both files stay as they were.
  const std::string damaged = "{\"skinColor\": {\"r\": 0.5, \"g\"";
  // This replaces the good blueprint written to slot 0 above, and the text stops after a key that
  // has no value. The icon from before is still there, so the last check can tell whether a failed
  // read removed it.
  ASSERT_TRUE(engine::Files::WriteAtomic(CustomCharacterSlots::BlueprintPath(0), damaged));
  engine::ScopedLogCapture capture;
  EXPECT_FALSE(CustomCharacterSlots::ReadBlueprint(0));
  EXPECT_TRUE(capture.Contains(engine::LogType::Error, "slot 0 cannot be read"));
  EXPECT_EQ(engine::Files::ReadText(CustomCharacterSlots::BlueprintPath(0)), damaged);
  EXPECT_TRUE(engine::Files::Exists(CustomCharacterSlots::IconPath(0)));
}

TEST(CustomCharacterInventory, DefaultsComeFromTheFirstEntriesAndEmptyListsAreSafe) {
  // Lists can be empty in two ways here: "clothingTypes" is present without entries, and there is
  // no list of eye colours at all.
  auto inventory = CustomCharacterComponentInventory::FromJson(R"({
    "skinColors": [{"r": 1, "g": 0.8, "b": 0.7, "a": 1}, {"r": 0.3, "g": 0.2, "b": 0.1, "a": 1}],
    "hairTypes": [{"contentName": "hair_bob", "iconName": "hair_bob_icon", "assetBundleName": "custom_hair"},
                  {"contentName": "hair_bun", "iconName": "hair_bun_icon", "assetBundleName": "custom_hair"}],
    "clothingTypes": []
  })");
  ASSERT_TRUE(inventory);
  CustomCharacterBlueprint b = inventory->DefaultBlueprint();
  EXPECT_EQ(b.skinColor, engine::Color(1, 0.8f, 0.7f, 1));
  // With no eye colours to choose from, the default is opaque white, not the four zeros of a
  // blueprint that was never filled in.
  EXPECT_EQ(b.eyeColor, engine::Color::White());
  EXPECT_EQ(b.hairContentId, "hair_bob");
  EXPECT_EQ(b.hairContentAssetBundle, "custom_hair");
  EXPECT_EQ(b.clothingContentId, "");
  // The result is a position in the list, and both the content name and the bundle must match.
  // "hair_bun" in "custom_hair" is the second entry, so 1; the same name with another bundle gives
  // -1, as does a search in an empty list.
  EXPECT_EQ(CustomCharacterComponentInventory::FindPart(inventory->hairTypes, "hair_bun", "custom_hair"), 1);
  EXPECT_EQ(CustomCharacterComponentInventory::FindPart(inventory->hairTypes, "hair_bun", "other_bundle"), -1);
  EXPECT_EQ(CustomCharacterComponentInventory::FindPart(inventory->clothingTypes, "hair_bun", "custom_hair"), -1);
}

// Adds doll making to the stage content fixture, which supplies the world, the bundle manager and
// the helpers Load and LiveChildren.
class DesignedDollTest : public stage_test::StageContentTest {
 protected:
  // Null is passed along from step to step: without the template there is no instance, and an
  // instance without the component gives null too. Callers check the result before using the doll.
  CustomCharacter* MakeDoll() {
    auto doll = manager->LoadAsset<engine::ObjectTemplate>(CustomCharacter::componentsBundleName, CustomCharacter::templateName);
    auto* instance = doll ? engine::Instantiate(doll) : nullptr;
    return instance ? instance->GetComponent<CustomCharacter>() : nullptr;
  }
  // Skips parts that are marked destroyed but still hang under the anchor, and returns the first
  // live one or null. It does not count them, so use LiveChildren as well where the number
  // matters.
  static engine::GameObject* OnlyPart(engine::GameObject* aAnchor) {
    for (auto* child : aAnchor->transform.children())
      if (!child->gameObject().IsDestroyed()) return &child->gameObject();
    return nullptr;
  }
};

TEST_F(DesignedDollTest, ABlueprintTintsEveryLayerAndDressesBothAnchorsOnce) {
  engine::ScopedLogCapture capture;  // stage components of other subsystems are not registered here
  // With all three bundles open, LoadBlueprint places the parts within the call, so the checks
  // after it need no frame in between.
  for (const char* b : {"custom_character_components", "custom_hair", "custom_outfits"}) ASSERT_TRUE(Load(b));
  CustomCharacter* doll = MakeDoll();
  ASSERT_NE(doll, nullptr);
  ASSERT_EQ(doll->skin.size(), 5u);
  ASSERT_TRUE(doll->eyes && doll->eyeBrows && doll->lips && doll->makeup && doll->hairAnchor && doll->clothingAnchor);
  // The template comes with a bare hair anchor, so hair found there later was put there by the
  // blueprint.
  EXPECT_EQ(LiveChildren(doll->hairAnchor.get()), 0);

  const CustomCharacterBlueprint b = SampleBlueprint();
  doll->LoadBlueprint(b);
  for (auto& r : doll->skin) EXPECT_EQ(r->color, b.skinColor) << r->gameObject().name;
  EXPECT_EQ(doll->eyes->color, b.eyeColor);
  EXPECT_EQ(doll->eyeBrows->color, b.eyeBrowColor);
  EXPECT_EQ(doll->lips->color, b.lipColor);
  EXPECT_EQ(doll->makeup->color, b.makeupColor);
  ASSERT_EQ(LiveChildren(doll->hairAnchor.get()), 1);
  ASSERT_EQ(LiveChildren(doll->clothingAnchor.get()), 1);
  EXPECT_EQ(OnlyPart(doll->hairAnchor.get())->name, "hair_curly");
  EXPECT_EQ(OnlyPart(doll->clothingAnchor.get())->name, "outfit_sailor");
  EXPECT_EQ(OnlyPart(doll->hairAnchor.get())->transform.localPosition, engine::Vector3{});

  // Loaded again with another hair: still one of each, and the new one.
  CustomCharacterBlueprint other = b;
  other.hairContentId = "hair_bun";
  doll->LoadBlueprint(other);
  // ChildCount also counts a replaced part that is still waiting to be removed, so a frame has to
  // pass before it is read.
  world.Frames(1);
  EXPECT_EQ(LiveChildren(doll->hairAnchor.get()), 1);
  EXPECT_EQ(doll->hairAnchor->transform.ChildCount(), 1);
  EXPECT_EQ(doll->clothingAnchor->transform.ChildCount(), 1);
  EXPECT_EQ(OnlyPart(doll->hairAnchor.get())->name, "hair_bun");

  // SetColor touches one colour type only; an unknown type nothing.
  doll->SetColor(engine::Color(0, 1, 0, 1), CustomCharacter::ColorType::Lips);
  EXPECT_EQ(doll->lips->color, engine::Color(0, 1, 0, 1));
  EXPECT_EQ(doll->eyes->color, b.eyeColor);
  doll->SetColor(engine::Color(0, 0, 1, 1), 9);
  for (auto& r : doll->skin) EXPECT_EQ(r->color, b.skinColor);
}

TEST_F(DesignedDollTest, AMissingPartLeavesTheAnchorAndAnEmptyOneLeavesTheTemplatesHair) {
  engine::ScopedLogCapture capture;
  for (const char* b : {"custom_character_components", "custom_hair", "custom_outfits"}) ASSERT_TRUE(Load(b));
  CustomCharacter* doll = MakeDoll();
  ASSERT_NE(doll, nullptr);
  CustomCharacterBlueprint b = SampleBlueprint();
  // An empty name skips that part and nothing else: the colours and the outfit are still applied.
  // The anchor stays at zero children because the template has no hair of its own.
  b.hairContentId = "";
  doll->LoadBlueprint(b);
  EXPECT_EQ(LiveChildren(doll->hairAnchor.get()), 0);
  EXPECT_EQ(LiveChildren(doll->clothingAnchor.get()), 1);
  for (auto& r : doll->skin) EXPECT_EQ(r->color, b.skinColor);

  using Part = CustomCharacter::PartType;
  // The bundle is open but has no such outfit, so the call fails at once and the sailor outfit
  // stays on. The old part must therefore not be cleared until its replacement has been found.
  EXPECT_FALSE(doll->LoadComponent("outfit_none", "custom_outfits", Part::Clothing));
  EXPECT_EQ(OnlyPart(doll->clothingAnchor.get())->name, "outfit_sailor");
  // Names a bundle store does not know, or that are not plain names, are refused at once.
  EXPECT_FALSE(doll->LoadComponent("hair_bob", "no_such_bundle", Part::Hair));
  EXPECT_FALSE(doll->LoadComponent("../hair_bob", "custom_hair", Part::Hair));
  EXPECT_FALSE(doll->LoadComponent("hair_bob", "", Part::Hair));
  // Also while the bundle is closed, when the request would otherwise start a load whose part can
  // never be taken out.
  ASSERT_TRUE(manager->UnloadBundle("custom_hair"));
  EXPECT_FALSE(doll->LoadComponent("../hair_bob", "custom_hair", Part::Hair));
  EXPECT_FALSE(doll->LoadComponent("hair bob", "custom_hair", Part::Hair));
  // Zero pending loads shows that the names were refused before a load was started, not merely
  // reported as failed afterwards.
  EXPECT_EQ(doll->PendingComponentLoads(), 0);
  EXPECT_EQ(LiveChildren(doll->hairAnchor.get()), 0);
}

TEST_F(DesignedDollTest, PartsFromABundleStillLoadingArriveLaterAndTheLatestChoiceWins) {
  engine::ScopedLogCapture capture;
  ASSERT_TRUE(Load("custom_character_components"));
  CustomCharacter* doll = MakeDoll();
  ASSERT_NE(doll, nullptr);
  std::vector<std::pair<CustomCharacter::PartType, bool>> reports;
  // The listener is added before the requests so that no report can be missed.
  doll->onComponentLoaded.AddListener([&](CustomCharacter::PartType aType, bool aOk) { reports.push_back({aType, aOk}); });
  using Part = CustomCharacter::PartType;
  // For a closed bundle, true means the request was accepted, not that the part exists. The
  // missing outfit below also returns true, and its failure comes later through onComponentLoaded.
  EXPECT_TRUE(doll->LoadComponent("hair_bob", "custom_hair", Part::Hair));
  // This overtakes the first hair request while the bundle is still loading. The overtaken request
  // ends without a report, so three requests lead to two reports.
  EXPECT_TRUE(doll->LoadComponent("hair_long", "custom_hair", Part::Hair));
  EXPECT_TRUE(doll->LoadComponent("outfit_missing", "custom_outfits", Part::Clothing));
  EXPECT_EQ(LiveChildren(doll->hairAnchor.get()), 0);
  ASSERT_TRUE(world.FramesUntil([&] { return doll->PendingComponentLoads() == 0; }, 120));
  world.Frames(1);
  ASSERT_EQ(LiveChildren(doll->hairAnchor.get()), 1);
  EXPECT_EQ(OnlyPart(doll->hairAnchor.get())->name, "hair_long");
  EXPECT_EQ(LiveChildren(doll->clothingAnchor.get()), 0);
  // One report per part type that was still wanted: the hair arrived, the outfit could not.
  ASSERT_EQ(reports.size(), 2u);
  // The reports are searched for, not read by position, because the two bundles may finish in
  // either order.
  EXPECT_TRUE(std::find(reports.begin(), reports.end(), std::pair{Part::Hair, true}) != reports.end());
  EXPECT_TRUE(std::find(reports.begin(), reports.end(), std::pair{Part::Clothing, false}) != reports.end());

  // A doll destroyed while its part loads is left alone by the late completion.
  manager->UnloadAllBundles();
  ASSERT_TRUE(Load("custom_character_components"));
  CustomCharacter* gone = MakeDoll();
  EXPECT_TRUE(gone->LoadComponent("hair_bob", "custom_hair", Part::Hair));
  // The hair bundle was closed again above, so the request is still open when its doll goes. The
  // load itself carries on and leaves the bundle open; just the dressing is dropped, and a
  // completion that touched the dead doll would show up in these frames.
  engine::Destroy(&gone->gameObject());
  world.Frames(10);
  EXPECT_TRUE(manager->IsBundleLoaded("custom_hair"));
}

TEST_F(DesignedDollTest, ADollIsMadeFromASavedSlotWithEveryBundleClosed) {
  engine::ScopedLogCapture capture;
  ASSERT_TRUE(CustomCharacterSlots::WriteBlueprint(4, SampleBlueprint()));
  auto blueprint = CustomCharacterSlots::ReadBlueprint(4);
  ASSERT_TRUE(blueprint);
  // The optional tells "not called back yet" from "called back with null". The wait below accepts
  // neither, so a doll that cannot be made ends in a timeout.
  std::optional<CustomCharacter*> made;
  CustomCharacter::MakeDoll(*blueprint, [&](CustomCharacter* aDoll) { made = aDoll; });
  // The doll may be handed over before its hair and outfit have arrived, so the wait also runs
  // until no part load is pending.
  ASSERT_TRUE(world.FramesUntil([&] { return made.has_value() && *made && (*made)->PendingComponentLoads() == 0; }, 240));
  CustomCharacter* doll = *made;
  for (auto& r : doll->skin) EXPECT_EQ(r->color, blueprint->skinColor);
  EXPECT_EQ(doll->makeup->color, blueprint->makeupColor);
  ASSERT_NE(OnlyPart(doll->hairAnchor.get()), nullptr);
  EXPECT_EQ(OnlyPart(doll->hairAnchor.get())->name, "hair_curly");
  ASSERT_NE(OnlyPart(doll->clothingAnchor.get()), nullptr);
  EXPECT_EQ(OnlyPart(doll->clothingAnchor.get())->name, "outfit_sailor");
}

}  // namespace
