// The whole-movie assembly: a segment index and the data and voice files it names, joined into
// one film by the recorder as the playback scene does, then sought through.
// Input: the index, then each file it names (data files, then voice files) after a "--8<--" line.
#include "engine/object.h"
#include "engine/render/sprite_renderer.h"
#include "fuzz/fuzz_support.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"
#include "recording/recording_storage.h"

namespace {
// Made once and never destroyed: the process ends without running the engine's shutdown after
// the statics it uses are gone.
engine::TestWorld& World() {
  fuzz::Scratch();
  static engine::TestWorld* world = new engine::TestWorld();
  return *world;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  engine::TestWorld& world = World();
  auto parts = fuzz::Parts(aData, aSize);
  const std::string folder = engine::Files::Join(RecordingStorage::RecordingsPath(), "Film");
  engine::Files::DeleteDirectory(folder);
  engine::Files::CreateDirectories(folder);
  const std::string indexPath = engine::Files::Join(folder, "Segment0.xml");
  engine::Files::WriteBytes(indexPath, parts[0].data(), parts[0].size());
  if (auto index = RecordingStorage::ReadSegmentIndex(indexPath)) {
    std::vector<std::string> names;
    for (auto& file : index->dataFiles) names.push_back(file.name);
    for (auto& file : index->audioFiles) names.push_back(file.name);
    for (size_t i = 0; i < names.size() && i + 1 < parts.size(); ++i)
      engine::Files::WriteBytes(engine::Files::Join(folder, names[i]), parts[i + 1].data(), parts[i + 1].size());
  }

  auto* object = engine::GameObject::Create("Player");
  auto* player = object->AddComponent<RecordKeeper>();
  std::vector<engine::GameObject*> made;
  player->amalgamEntitySource = [&made](RecordKeeper& aKeeper, const AmalgamEntityRequest& aRequest) {
    auto* entityObject = engine::GameObject::Create(aRequest.resourceName);
    auto* entity = entityObject->AddComponent<RecordKeeperEntity>();
    entity->myRenderer.Reset(entityObject->AddComponent<engine::SpriteRenderer>());
    made.push_back(entityObject);
    aKeeper.AddEntity(entity, {aRequest.resourceName, aRequest.bundleName, nullptr});
  };
  auto task = player->StartTask(player->LoadAmalgam("Film", {"Segment0.xml"}, {5, 5}, std::nullopt));
  for (int frame = 0; frame < 50 && !task.IsDone(); ++frame) world.Frames(1);
  fuzz::Check(task.IsDone());
  if (player->AmalgamLoaded && player->totalFrames > 0) {
    for (int32_t f : {0, player->totalFrames / 2, player->totalFrames - 1, player->totalFrames + 3}) player->SetFrame(f, 30);
  }
  for (auto* e : made) engine::DestroyImmediate(e);
  engine::DestroyImmediate(object);
  return 0;
}
