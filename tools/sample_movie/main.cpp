// pomzee-sample_movie: records a short two-segment movie with the app's own content, by driving the
// recorder directly (pieces moved by script), and leaves it ready to play: the saved-movie list and
// "playback_recording_path" point at it. The cast holds stock dolls, props and a designed doll (hair,
// outfit and every colour chosen), and the first scene is pictured for "Icon.png".
//   pomzee-sample_movie --data-dir DIR [--frames-per-segment N] [--dolls N]
// --dolls gives the cast N designed dolls (1 by default, up to 30), for trying long, crowded movies.
// Then: pomzee --data-dir DIR --scene Playback
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/init_app.h"
#include "collection/custom_character_blueprint.h"
#include "core/app_scenes.h"
#include "core/icon_capture.h"
#include "engine/render/camera.h"
#include "engine/ui/theme.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/templates/object_template.h"
#include "recording/amalgam_bundle_source.h"
#include "recording/record_keeper.h"
#include "recording/record_keeper_entity.h"
#include "recording/recording_storage.h"

namespace {

// The condition is tested before each frame, so one that already holds costs no frame, and once
// more after the last, so a result that arrives in frame 600 still counts. Running out of frames
// is no error here: the callers in main ignore the return value and test the state they waited
// for.
bool RunUntil(const std::function<bool()>& aDone, int aMaxFrames = 600) {
  for (int i = 0; i < aMaxFrames; ++i) {
    if (aDone()) return true;
    engine::Engine::Frame();
  }
  return aDone();
}

// Never returns null: a template that does not load, or an object without a RecordKeeperEntity,
// ends the whole program with status 1. Callers can therefore use the result unchecked. main waits
// for both meadow bundles to open before the first call.
RecordKeeperEntity* Place(RecordKeeper& aKeeper, const std::string& aBundle, const std::string& aName, engine::Vector3 aAt) {
  auto blueprint = std::static_pointer_cast<engine::ObjectTemplate>(AmalgamBundleSource::LoadAsset(aBundle, aName, "ObjectTemplate"));
  engine::GameObject* object = blueprint ? engine::Instantiate(blueprint) : nullptr;
  auto* entity = object ? object->GetComponent<RecordKeeperEntity>() : nullptr;
  if (!entity) {
    std::fprintf(stderr, "sample_movie: %s/%s cannot be placed\n", aBundle.c_str(), aName.c_str());
    std::exit(1);
  }
  object->name = aName;
  object->transform.SetPosition(aAt);
  aKeeper.AddEntity(entity, {aName, aBundle, nullptr});
  return entity;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dataDir;
  int frames = 150;
  int dollCount = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // A flag given last, with no value after it, is ignored. Since `a` is a copy made before
    // `++i`, the tests below still see the flag and not its value.
    if (a == "--data-dir" && i + 1 < argc) dataDir = argv[++i];
    // atoi gives 0 for text that is not a number, which the lower bound turns into 10 frames here
    // and into 1 doll below.
    if (a == "--frames-per-segment" && i + 1 < argc) frames = std::max(10, std::atoi(argv[++i]));
    if (a == "--dolls" && i + 1 < argc) dollCount = std::clamp(std::atoi(argv[++i]), 1, 30);
  }
  if (dataDir.empty()) {
    std::fprintf(stderr, "usage: pomzee-sample_movie --data-dir DIR [--frames-per-segment N]\n");
    return 2;
  }
  engine::EngineConfig config;
  config.headless = true;
  config.audioDevice = false;
  // Must agree with the division by 30 in the movement system below, which turns frames into
  // seconds: the default 150 frames are 5 seconds per segment.
  config.fixedFps = 30;
  config.dataPath = dataDir;
  if (!engine::Engine::Init(config)) return 1;
  InitApp();

  // Two flags, because a refusal also has to end the wait: `answered` stops RunUntil, `ready`
  // holds the outcome.
  bool ready = false, answered = false;
  AmalgamBundleSource::EnsureReady([&](bool aReady) {
    ready = aReady;
    answered = true;
  });
  RunUntil([&] { return answered; });
  // Counts 1 for a success and 100 for a failure, so both outcomes can end the wait: 2 means both
  // bundles opened, 100 or more means one failed. A timeout leaves 0 or 1, which the check for
  // exactly 2 also rejects.
  int opened = 0;
  for (const char* bundle : {"characters_meadow", "props_meadow"})
    AmalgamBundleSource::LoadBundle(bundle, false, [&](bool aOk) { opened += aOk ? 1 : 100; });
  RunUntil([&] { return opened >= 2; });
  if (!ready || opened != 2) {
    std::fprintf(stderr, "sample_movie: the content bundles cannot be opened\n");
    return 1;
  }

  // The stage camera and, as in the recording scene, the icon camera that pictures the first scene.
  auto* cameraObject = engine::GameObject::Create("Main Camera");
  cameraObject->tag = "MainCamera";
  cameraObject->transform.localPosition = {0, 0, -10};
  // At 16:9 a half-height of 3.6 gives a half-width of 3.6 * 16 / 9 = 6.4, the size the icon
  // camera uses below.
  cameraObject->AddComponent<engine::Camera>()->orthographicSize = 3.6f;
  auto* iconObject = engine::GameObject::Create("Icon Camera");
  iconObject->transform.localPosition = {0, 0, -10};
  auto* iconCamera = iconObject->AddComponent<engine::Camera>();
  // Square, and wide enough to take in the whole stage's width.
  iconCamera->orthographicSize = 6.4f;
  iconCamera->depth = -1;
  iconCamera->backgroundColor = engine::ui::CurrentTheme().background;
  auto* icon = iconObject->AddComponent<IconCapture>();
  icon->iconCamera = iconCamera;
  bool iconWritten = false;

  auto* keeper = engine::GameObject::Create("Recorder")->AddComponent<RecordKeeper>();
  RecordKeeperEntity* rosa = Place(*keeper, "characters_meadow", "Rosa", {-5, -1.5f, 0});
  RecordKeeperEntity* milo = Place(*keeper, "characters_meadow", "Milo", {4, -1.5f, 1});
  RecordKeeperEntity* flower = Place(*keeper, "props_meadow", "Sunflower", {6.5f, -1, 2});
  // A doll of the boutique's making, as a child would have saved it in slot 0.
  CustomCharacterBlueprint look;
  look.skinColor = engine::Color::FromBytes(0xC6, 0x8A, 0x62);
  look.eyeColor = engine::Color::FromBytes(0x2E, 0x8B, 0x57);
  look.eyeBrowColor = engine::Color::FromBytes(0x5A, 0x32, 0x1E);
  look.lipColor = engine::Color::FromBytes(0xD0, 0x30, 0x60);
  look.makeupColor = engine::Color::FromBytes(0x9B, 0x59, 0xD0, 0x90);
  look.hairContentId = "hair_pigtails";
  look.hairContentAssetBundle = "custom_hair";
  look.clothingContentId = "outfit_overalls";
  look.clothingContentAssetBundle = "custom_outfits";
  std::vector<RecordKeeperEntity*> dolls;
  for (int d = 0; d < dollCount; ++d) {
    const std::string key = "customcharacter_" + std::to_string(d);
    RecordKeeperEntity* made = nullptr;
    keeper->AddCustomCharacters(look, key, key, false, [&](RecordKeeperEntity* aEntity) { made = aEntity; });
    // `made` is filled in by the callback, so it is read only once the keeper's loading count is
    // back to 0. If it is still null by then, the doll has failed.
    RunUntil([&] { return keeper->isLoadingAssetBundle == 0; });
    if (!made) {
      std::fprintf(stderr, "sample_movie: the designed doll cannot be placed\n");
      return 1;
    }
    // Doll 0 stands at x 0.5; the others fall into five columns from -2.1 to 3.1, for example doll
    // 1 at 0.5 + 1.3 - 2.6 = -0.8 and doll 5 at -2.1. The z step of 0.01 keeps dolls that share a
    // column at different depths.
    made->transform().SetPosition({0.5f + 1.3f * static_cast<float>(d % 5) - 2.6f * (d > 0), -1.5f, 0.5f + 0.01f * d});
    dolls.push_back(made);
  }
  RecordKeeperEntity* doll = dolls.front();
  int frame = 0;
  int segment = 0;
  RecordKeeperEntity* kite = nullptr;
  // The script of both segments. It holds main's locals by reference and stays registered for the
  // rest of the run, so they must outlive the last frame. Outside a recording it does nothing, and
  // `frame` counts recorded frames only.
  engine::Engine::AddSystem(engine::FramePhase::BeginFrame, [&] {
    if (!keeper->IsRecording()) return;
    ++frame;
    float t = static_cast<float>(frame) / 30.0f;
    if (segment == 0) {
      rosa->transform().SetPosition({-5 + 1.2f * t, -1.5f + 0.3f * std::abs(std::sin(t * 4)), 0});
      milo->transform().SetEulerAngles({0, 0, 10 * std::sin(t * 3)});
      // Mirrors Rosa once, halfway through: at frame 75 of 150.
      if (frame == frames / 2) rosa->transform().localScale = {-1, 1, 1};
      // Adding `d` to the phase keeps the dolls from swaying in step.
      for (size_t d = 0; d < dolls.size(); ++d) dolls[d]->transform().SetEulerAngles({0, 0, 8 * std::sin(t * 2 + d)});
    } else {
      milo->transform().SetPosition({4 - 1.5f * t, -1.5f, 1});
      doll->transform().SetPosition({0.5f + 0.8f * std::sin(t), -1.5f, 0.5f});
      for (size_t d = 1; d < dolls.size(); ++d) dolls[d]->transform().SetPosition({-4 + 0.6f * d + 0.5f * std::sin(t + d), -2.0f, 0.5f + 0.01f * d});
      if (kite) kite->transform().SetPosition({-3 + 2 * t, 2.5f + 0.5f * std::sin(t * 2), 2});
    }
  });

  // Records and saves one segment; a failed start, stop or save ends the program. `frame` goes
  // back to 0 so that each segment's movement starts from its own beginning. The icon is requested
  // after StartRecording and before the frames run, so it is asked for while the first segment's
  // cast is on stage.
  auto record = [&](bool aFirst, const std::string& aBackground, const std::string& aMusic) {
    frame = 0;
    if (!keeper->StartRecording("SampleMovie", aFirst)) std::exit(1);
    if (aFirst) icon->SaveIcon(keeper->saveLocation(), RecordingStorage::iconFileName, [&] { iconWritten = true; });
    for (int f = 0; f < frames; ++f) engine::Engine::Frame();
    if (!keeper->StopRecording(true)) std::exit(1);
    std::string xml;
    if (!keeper->Save(aBackground, aMusic, xml)) std::exit(1);
  };
  record(true, "backgrounds_meadow/SunnyMeadow", "music_meadow/MeadowMarch");
  // Changed between the two recordings, so the script switches before the next recorded frame.
  segment = 1;
  keeper->RemoveEntity(flower, "Sunflower");
  keeper->RemoveEntity(rosa, "Rosa");
  kite = Place(*keeper, "props_meadow", "Kite", {-3, 2.5f, 2});
  // Rosa returns as the same object, now added after the kite.
  keeper->AddEntity(rosa, {"Rosa", "characters_meadow", nullptr});
  record(false, "backgrounds_meadow/FlowerGarden", "music_meadow/SunnySong");
  keeper->WaitForFileWork();
  // Allows up to 30 more frames for the icon. A missing icon only brings a warning, and the movie
  // is still listed.
  RunUntil([&] { return iconWritten; }, 30);
  if (!iconWritten) std::fprintf(stderr, "sample_movie: the icon could not be written\n");

  const std::string folder = keeper->saveLocation();
  RecordingStorage::WriteMovieMeta(engine::Files::Join(folder, RecordingStorage::metaFileName), {"Rosa's Picnic", "Sam", 2});
  // Entries are numbered from 0, so the old count is the new entry's index: with 3 movies saved,
  // the name goes under 3 and the count becomes 4.
  int count = engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0);
  engine::PlayerPrefs::SetString(RecordingStorage::SavedRecordingNameKey(count), "SampleMovie");
  engine::PlayerPrefs::SetInt(RecordingStorage::savedRecordingCountKey, count + 1);
  engine::PlayerPrefs::SetString(RecordingStorage::playbackRecordingPathKey, folder);
  engine::PlayerPrefs::Save();
  std::printf("sample movie: %s\n", folder.c_str());
  engine::Engine::Shutdown();
  return 0;
}
