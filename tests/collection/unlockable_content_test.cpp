// The catalogue records and their JSON, the unlock check against the save data, and the catalogue as
// the build ships it: series list, inventories, display names, master inventory, item assets.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "support/app_world.h"
#include "collection/content_catalogue.h"
#include "collection/stage_content_fixture.h"
#include "collection/unlockable_content.h"
#include "collection/unlockable_content_container.h"
#include "engine/audio/audio_clip.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/render/texture.h"
#include "engine/test_world.h"
#include "playerdata/persistent_game_data.h"

namespace {

// The three entries cover a complete item with an unknown key, an item with badly typed or
// oversized values, and an entry that is not an object. None of them makes the whole inventory
// fail.
TEST(UnlockableContentJson, ReadsTheAuthoredKeysAndLeavesTheRestAtDefaults) {
  auto inventory = UnlockableContentInventory::FromJson(R"({
    "content": [
      {"myGuid": "g1", "contentName": "Rosa", "iconName": "Rosa_icon", "assetBundleName": "characters_meadow",
       "myRarity": 4.0, "myRefundValue": 50, "translationBase": "character_rosa", "extra": [1, 2]},
      {"myGuid": "g2", "myRarity": "heavy", "myRefundValue": 1e12},
      7
    ],
    "other": true
  })");
  ASSERT_TRUE(inventory);
  // The bare 7 still takes a place in the list, as a default item, so the positions of the others
  // do not shift. The ASSERT guards the indexing below.
  ASSERT_EQ(inventory->content.size(), 3u);
  const UnlockableContent& rosa = inventory->content[0];
  EXPECT_EQ(rosa.MyGuid(), "g1");
  EXPECT_EQ(rosa.ContentName(), "Rosa");
  EXPECT_EQ(rosa.IconName(), "Rosa_icon");
  EXPECT_EQ(rosa.AssetBundleName(), "characters_meadow");
  EXPECT_FLOAT_EQ(rosa.MyRarity(), 4.0f);
  EXPECT_EQ(rosa.MyRefundValue(), 50);
  // The id is built from translationBase plus a fixed ending: "character_rosa" gives
  // "character_rosa_displayname".
  EXPECT_EQ(rosa.DisplayNameTranslationId(), "character_rosa_displayname");
  // A mistyped weight stays 0; a refund beyond the int range is clamped, not undefined.
  EXPECT_EQ(inventory->content[1].myRarity, 0.0f);
  // 1e12 lies far above INT32_MAX (2,147,483,647), and converting such a double straight to int is
  // undefined in C++.
  EXPECT_EQ(inventory->content[1].myRefundValue, INT32_MAX);
  EXPECT_EQ(inventory->content[1].contentName, "");
  EXPECT_EQ(inventory->content[2], UnlockableContent{});
  // Written and read again, the items are the same.
  auto again = UnlockableContentInventory::FromJson(inventory->ToJson());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->content, inventory->content);
}

TEST(UnlockableContentJson, RefusesTextsThatAreNotObjects) {
  engine::ScopedLogCapture capture;
  // The texts fail in two ways: some do not parse at all, such as the cut-off object, while the
  // array, the string and null are valid JSON with the wrong kind of top level. Both parsers must
  // refuse each one.
  for (const char* text : {"", "not json", "[1, 2]", "\"content\"", "{\"content\": [", "null"}) {
    EXPECT_FALSE(UnlockableContentInventory::FromJson(text)) << text;
    EXPECT_FALSE(SeriesList::FromJson(text)) << text;
  }
  EXPECT_GT(capture.Count(engine::LogType::Warning), 0);
}

// An object without the content key parses successfully, so "{}" is not an error; GetDictionary
// then leaves the caller's map as it was. When content is there the map is replaced and not
// merged, so "old" disappears.
TEST(UnlockableContentJson, GetDictionaryReplacesTheDictionaryOnlyWhenContentIsPresent) {
  std::map<std::string, UnlockableContent> dictionary{{"old", {}}};
  auto empty = UnlockableContentInventory::FromJson("{}");
  ASSERT_TRUE(empty);
  empty->GetDictionary(dictionary);
  EXPECT_EQ(dictionary.size(), 1u);

  auto inventory = UnlockableContentInventory::FromJson(
      R"({"content": [{"myGuid": "a", "contentName": "A"}, {"myGuid": "b", "contentName": "B"}]})");
  inventory->GetDictionary(dictionary);
  ASSERT_EQ(dictionary.size(), 2u);
  EXPECT_EQ(dictionary["a"].contentName, "A");
  EXPECT_EQ(dictionary["b"].contentName, "B");
  EXPECT_FALSE(dictionary.count("old"));
}

TEST(UnlockableContentJson, WeightsAddUpAndSeriesBeyondTheFirstAreBrowsable) {
  auto inventory = UnlockableContentInventory::FromJson(
      R"({"content": [{"myRarity": 4}, {"myRarity": 3}, {"myRarity": 2}, {"myRarity": 1}]})");
  // The total is the plain sum of the weights: 4 + 3 + 2 + 1 = 10.
  EXPECT_FLOAT_EQ(inventory->TotalWeight(), 10.0f);

  // The first series is left out of the count, so five entries give four browsable ones. An empty
  // list must give 0 and not -1.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 1}, {5, 4}};
  for (auto [entries, browsable] : cases) {
    SeriesList list;
    list.series.resize(entries);
    EXPECT_EQ(list.BrowsableCount(), browsable) << entries;
  }
  auto list = SeriesList::FromJson(R"({"series": [{"charactersAssetBundle": "c", "backgroundsAssetBundle": "b",
                                       "propsAssetBundle": "p", "musicAssetBundle": "m"}, {}]})");
  ASSERT_TRUE(list);
  // The empty object at the end counts as a series with default names; it is not skipped.
  ASSERT_EQ(list->series.size(), 2u);
  EXPECT_EQ(list->series[0].CharactersAssetBundle(), "c");
  EXPECT_EQ(list->series[0].BackgroundsAssetBundle(), "b");
  EXPECT_EQ(list->series[0].PropsAssetBundle(), "p");
  EXPECT_EQ(list->series[0].MusicAssetBundle(), "m");
  EXPECT_EQ(list->series[1], ContentSeries{});
  EXPECT_EQ(SeriesList::FromJson(list->ToJson())->series, list->series);
}

TEST(UnlockCheck, FollowsTheSaveDataIncludingDefaultsMissingFromAnotherDevicesFile) {
  AppWorld world;
  engine::ScopedLogCapture capture;
  EXPECT_FALSE(IsUnlocked("anything"));  // no save-data service
  EXPECT_FALSE(Unlock("anything"));
  // A save file from another device that lacks the default item.
  std::string file = R"({"deviceId":"other-device","unlockedContent":["bought"]})";
  // The file has to be on disk before the service object is created, because "bought" appears
  // nowhere else and can only be learnt by loading it.
  engine::Files::WriteBytes(PersistentGameData::SaveFilePath(), file.data(), file.size());
  auto* data = PersistentGameData::CreateServiceObject();
  // "starter" is missing from the file, so the check can only find it through this list. The list
  // is filled before the first frame runs.
  data->defaultContent = {"starter"};
  world.Frames(2);
  EXPECT_TRUE(IsUnlocked("starter"));
  EXPECT_TRUE(IsUnlocked("bought"));
  EXPECT_FALSE(IsUnlocked("Bought"));  // exact comparison
  EXPECT_FALSE(IsUnlocked("new"));

  EXPECT_TRUE(Unlock("new"));
  // Unlocking something already unlocked still answers true, but it must not add a second entry to
  // the list.
  EXPECT_TRUE(Unlock("new"));
  EXPECT_EQ(std::count(data->unlockedContent.begin(), data->unlockedContent.end(), "new"), 1);
  // Unlock only marks the data as changed; by the end of the next frame the file has been written.
  // Searching for the name with its quotes keeps a longer id that contains it from matching.
  EXPECT_TRUE(data->IsDirty());
  world.Frames(1);
  EXPECT_NE(engine::Files::ReadText(PersistentGameData::SaveFilePath()).value_or("").find("\"new\""), std::string::npos);
}

// Takes over the whole fixture, with the shipped and downloadable sets installed, and gives these
// tests a suite name of their own.
class ShippedCatalogueTest : public stage_test::StageContentTest {};

TEST_F(ShippedCatalogueTest, TheSeriesListLoadsAndItsBundleIsClosedAgain) {
  // The outer optional tells whether the callback has come, the inner one whether it brought a
  // list. With a single optional, a failed read would look the same as no answer yet.
  std::optional<std::optional<SeriesList>> answer;
  ContentCatalogue::LoadSeriesList([&](std::optional<SeriesList> aList) { answer = std::move(aList); });
  ASSERT_TRUE(world.FramesUntil([&] { return answer.has_value(); }, 120));
  ASSERT_TRUE(answer->has_value());
  const SeriesList& list = **answer;
  // The first-movie series, then the stock series again for later movies, then the downloadable ones.
  ASSERT_EQ(list.series.size(), 4u);
  EXPECT_EQ(list.series[0].CharactersAssetBundle(), "characters_meadow");
  EXPECT_EQ(list.series[1].CharactersAssetBundle(), "characters_meadow");
  // Four entries less the first leave three.
  EXPECT_EQ(list.BrowsableCount(), 3);
  // The loader opened this bundle itself, so it has to close it again after reading.
  EXPECT_FALSE(manager->IsBundleLoaded(ContentCatalogue::seriesListBundleName));

  // A bundle a scene holds open stays open after a read.
  ASSERT_TRUE(Load(ContentCatalogue::seriesListBundleName));
  // Without the reset the wait below would end at once on the first answer, and the second read
  // would go unchecked.
  answer.reset();
  ContentCatalogue::LoadSeriesList([&](std::optional<SeriesList> aList) { answer = std::move(aList); });
  ASSERT_TRUE(world.FramesUntil([&] { return answer.has_value(); }, 120));
  EXPECT_TRUE(answer->has_value());
  EXPECT_TRUE(manager->IsBundleLoaded(ContentCatalogue::seriesListBundleName));
}

// Every item of every series: its template carries the container with the same catalogue entry and
// the right type, it has an icon and display names; music items are clips.
TEST_F(ShippedCatalogueTest, EveryInventoryItemHasItsAssetsContainerAndDisplayName) {
  engine::ScopedLogCapture capture;  // stage components of other subsystems are not registered here
  // Text reads from a bundle that is already open, unlike LoadSeriesList, which opens and closes
  // it itself.
  ASSERT_TRUE(Load(ContentCatalogue::seriesListBundleName));
  auto list = SeriesList::FromJson(Text(ContentCatalogue::seriesListBundleName, ContentCatalogue::seriesListAssetName));
  ASSERT_TRUE(list);
  using Type = UnlockableContentContainer::ContentType;
  // Collects the items of every bundle by GUID. It exposes a GUID used twice, even across bundles
  // and types, and is the reference for the master inventory further down.
  std::map<std::string, UnlockableContent> all;
  int items = 0;
  std::set<std::string> seen;  // the stock series is listed twice: for the first movie and for later ones
  for (const ContentSeries& series : list->series) {
    // Repeated series are skipped because their items would otherwise be reported as duplicate
    // GUIDs. The separator keeps different name groups apart: without it "a" + "bc" and "ab" + "c"
    // would give the same key.
    if (!seen.insert(series.CharactersAssetBundle() + "|" + series.BackgroundsAssetBundle() + "|" + series.PropsAssetBundle() + "|" +
                     series.MusicAssetBundle())
             .second)
      continue;
    const std::pair<std::string, Type> bundles[] = {{series.CharactersAssetBundle(), Type::Character},
                                                    {series.BackgroundsAssetBundle(), Type::Background},
                                                    {series.PropsAssetBundle(), Type::Prop},
                                                    {series.MusicAssetBundle(), Type::Music}};
    for (auto& [bundle, type] : bundles) {
      // The bundles are left open for the rest of the test, since icons, clips and templates are
      // read from them; TearDown closes them.
      ASSERT_TRUE(Load(bundle)) << bundle;
      auto inventory = ContentCatalogue::LoadInventory(bundle);
      // An inventory can parse and still lack its content key, so the presence of the key and a
      // list that is not empty are checked separately.
      ASSERT_TRUE(inventory && inventory->hasContent) << bundle;
      ASSERT_FALSE(inventory->content.empty()) << bundle;
      TranslationContainer names = ContentCatalogue::LoadDisplayNames(bundle);
      for (const UnlockableContent& item : inventory->content) {
        ++items;
        // emplace refuses a key that is already in the map, and second is then false.
        EXPECT_TRUE(all.emplace(item.myGuid, item).second) << "GUID used twice: " << item.myGuid;
        EXPECT_FALSE(names[item.DisplayNameTranslationId()].empty()) << item.contentName;
        EXPECT_TRUE(ContentCatalogue::LoadIcon(item)) << item.iconName;
        // Music has no template or container, so the clip is its whole asset check.
        if (type == Type::Music) {
          EXPECT_TRUE(ContentCatalogue::LoadMusicClip(item)) << item.contentName;
          continue;
        }
        // The container is a component, so the template is instantiated to compare it with the
        // catalogue entry. The copy is destroyed afterwards, so that the scene does not fill up
        // over the loop.
        auto* instance = engine::Instantiate(ContentCatalogue::LoadContentTemplate(item));
        ASSERT_NE(instance, nullptr) << item.contentName;
        auto* container = instance->GetComponent<UnlockableContentContainer>();
        ASSERT_NE(container, nullptr) << item.contentName;
        EXPECT_EQ(container->ContentData(), item) << item.contentName;
        EXPECT_EQ(container->MyContentType(), type) << item.contentName;
        engine::Destroy(instance);
      }
    }
  }
  // A lower bound, so new content can be added without touching the test.
  EXPECT_GE(items, 24);
  // The copied item keeps a bundle that is still open, so the missing icon is the only cause of
  // the failure.
  UnlockableContent missingIcon = all.begin()->second;
  missingIcon.iconName = "no_such_icon";
  EXPECT_FALSE(ContentCatalogue::LoadIcon(missingIcon));

  std::optional<std::optional<ContentCatalogue::MasterInventory>> master;
  ContentCatalogue::LoadMasterInventory([&](std::optional<ContentCatalogue::MasterInventory> aMaster) { master = std::move(aMaster); });
  ASSERT_TRUE(world.FramesUntil([&] { return master.has_value(); }, 120));
  ASSERT_TRUE(master->has_value());
  const auto& masterInventory = (*master)->inventory.content;
  ASSERT_GE(masterInventory.size(), 3u);
  float total = 0;
  for (const UnlockableContent& item : masterInventory) {
    // This check must come before the lookup below, because operator[] on the map would insert a
    // default item for an unknown GUID.
    ASSERT_TRUE(all.count(item.myGuid)) << item.contentName;
    EXPECT_EQ(all[item.myGuid], item);
    total += item.myRarity;
  }
  // totalWeight is delivered ready-made with the inventory, so it is compared with a sum taken
  // here item by item.
  EXPECT_FLOAT_EQ((*master)->totalWeight, total);
  EXPECT_FALSE(manager->IsBundleLoaded(ContentCatalogue::masterInventoryBundleName));
}

TEST_F(ShippedCatalogueTest, WithoutAMasterInventoryTheCapsuleSceneIsTold) {
  engine::ScopedLogCapture capture;
  // Removing the table entry makes the bundle unknown to the manager, as if the set had come
  // without it. The callback must still arrive, with an empty inner optional, or the scene would
  // wait for ever.
  manager->trackingData.erase(ContentCatalogue::masterInventoryBundleName);
  std::optional<std::optional<ContentCatalogue::MasterInventory>> master;
  ContentCatalogue::LoadMasterInventory([&](std::optional<ContentCatalogue::MasterInventory> aMaster) { master = std::move(aMaster); });
  ASSERT_TRUE(world.FramesUntil([&] { return master.has_value(); }, 60));
  EXPECT_FALSE(master->has_value());
  EXPECT_TRUE(capture.Contains("CapsuleOpeningController.FinishedLoadingMasterInventory: No master inventory detected."));
}

}  // namespace
