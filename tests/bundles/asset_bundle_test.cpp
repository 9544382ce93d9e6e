// The bundle file: stable output, what the reader refuses, typed loads and the manifest.
#include <gtest/gtest.h>

#include "engine/bundles/bundle_writer.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/test_world.h"

namespace {

using engine::AssetBundle;
using engine::BundleWriter;

TEST(BundleWriter, TheSameContentGivesTheSameBytesWhateverTheOrderOfAdding) {
  std::string folder = engine::MakeTempDirectory();
  BundleWriter first("stable"), second("stable");
  first.AddText("assets/b.txt", "bee");
  first.AddText("assets/a.json", "{}");
  second.AddText("assets/a.json", "{}");
  second.AddText("assets/b.txt", "bee");
  ASSERT_TRUE(first.Write(folder + "/one"));
  ASSERT_TRUE(second.Write(folder + "/two"));
  EXPECT_EQ(engine::Files::ReadBytes(folder + "/one"), engine::Files::ReadBytes(folder + "/two"));
  EXPECT_EQ(first.ContentHash(), second.ContentHash());
  second.AddText("assets/c.txt", "sea");
  EXPECT_NE(first.ContentHash(), second.ContentHash());
  EXPECT_EQ(first.ContentHash().ToString().size(), 32u);
  engine::Files::DeleteDirectory(folder);
}

TEST(BundleWriter, RefusesPathsThatAreNotPlainAndNamesUsedTwice) {
  engine::ScopedLogCapture capture;
  BundleWriter writer("w");
  for (const char* path : {"../escape.txt", "/abs.txt", "a/../b.txt", "a\\b.txt", "index.json", "a//b.txt", ""})
    EXPECT_FALSE(writer.AddText(path, "x")) << path;
  EXPECT_TRUE(writer.AddText("assets/one/x.txt", "x"));
  EXPECT_FALSE(writer.AddText("assets/two/x.json", "x")) << "asset names are unique in a bundle";
  EXPECT_EQ(writer.AssetCount(), 1);
}

TEST(AssetBundle, ReadsWhatTheWriterWroteAndRefusesWhatIsNotABundle) {
  engine::TestWorld world;
  std::string folder = world.dataPath();
  BundleWriter writer("reader");
  writer.AddText("assets/notes/hello.txt", "hello");
  ASSERT_TRUE(writer.Write(folder + "/reader"));
  auto bundle = AssetBundle::LoadFromFile(folder + "/reader");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->name(), "reader");
  EXPECT_EQ(bundle->GetAllAssetNames(), std::vector<std::string>{"assets/notes/hello.txt"});
  EXPECT_EQ(bundle->LoadTextAsset("hello")->text, "hello");
  EXPECT_EQ(bundle->LoadTextAsset("hello"), bundle->LoadTextAsset("hello")) << "one object while cached";
  auto kept = bundle->LoadTextAsset("hello");
  bundle->Unload(false);
  EXPECT_EQ(kept->text, "hello") << "closing without unloading objects keeps what was taken";
  engine::ScopedLogCapture capture;
  EXPECT_FALSE(bundle->LoadTextAsset("hello")) << "a closed bundle loads nothing";

  engine::Files::WriteAtomic(folder + "/garbage", "not a zip at all");
  std::vector<std::string> refused{folder + "/garbage", folder + "/missing"};
  for (auto& path : refused) EXPECT_FALSE(AssetBundle::LoadFromFile(path)) << path;
  EXPECT_EQ(AssetBundle::OpenCount(), 0);
}

TEST(AssetBundle, AsynchronousOpensCompleteOnALaterFrame) {
  engine::TestWorld world;
  BundleWriter writer("later");
  writer.AddText("assets/a.txt", "a");
  ASSERT_TRUE(writer.Write(world.dataPath() + "/later"));
  auto request = engine::LoadAssetBundleFromFileAsync(world.dataPath() + "/later");
  auto failed = engine::LoadAssetBundleFromFileAsync(world.dataPath() + "/none");
  EXPECT_FALSE(request->isDone);
  engine::ScopedLogCapture capture;
  ASSERT_TRUE(world.FramesUntil([&] { return request->isDone && failed->isDone; }, 5));
  EXPECT_TRUE(request->assetBundle);
  EXPECT_FALSE(failed->assetBundle) << "a failed open completes with no bundle";
}

TEST(AssetBundleManifest, KeepsDependenciesAndHashesAndSurvivesLoops) {
  BundleWriter w("x");
  w.AddText("assets/a.txt", "a");
  engine::AssetBundleManifest manifest;
  manifest.Set("a", {w.ContentHash(), {"b"}});
  manifest.Set("b", {{}, {"c", "a"}});
  manifest.Set("c", {{}, {}});
  auto back = engine::AssetBundleManifest::FromJson(manifest.ToJson());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetDirectDependencies("a"), std::vector<std::string>{"b"});
  EXPECT_EQ(back->GetAssetBundleHash("a"), w.ContentHash());
  EXPECT_EQ(back->GetAllDependencies("a"), (std::vector<std::string>{"c", "b"}));
  EXPECT_TRUE(back->GetDirectDependencies("unknown").empty());
  EXPECT_FALSE(back->GetAssetBundleHash("unknown").IsValid());
  EXPECT_EQ(engine::Hash128::Parse("00ff" + std::string(28, 'a'))->bytes[1], 0xff);
  EXPECT_FALSE(engine::Hash128::Parse("xyz"));
}

}  // namespace
