// Saving a movie as a video from the playback scene: a card shows the progress with a cancel button
// (on the screen, never in the video), cancelling writes nothing, and a finished save names the
// folder the video went into and can show it. The save draws its frames back to back and paces the
// app again when it ends however it ends; the writer keeps every frame's colours and places at the
// screen's size, an odd one and another one.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#ifdef POMZEE_HAVE_FFMPEG
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#endif

#include "core/app_scenes.h"
#include "core/scene_names.h"
#include "engine/application.h"
#include "engine/audio/microphone.h"
#include "engine/display.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "engine/time.h"
#include "support/app_world.h"
#include "engine/ui/label.h"
#include "engine/ui/progress_bar.h"
#include "engine/ui/rect_transform.h"
#include "moviemaker/playback.h"
#include "moviemaker/story_creator_ios_utilities.h"
#include "recording/recording_fixture.h"
#include "recording/recording_storage.h"

namespace {
using recording_test::MakeEntity;
using recording_test::Script;

// Each test gets its own world at 640 by 360 and 30 frames a second, with a video folder inside
// that world's data path. MakeMovie then records a film, saves it and opens it in the playback
// scene, and the tests work on the Playback it finds there.
struct ExportFixture : ::testing::Test {
  std::unique_ptr<AppWorld> world;
  // Null until MakeMovie has loaded the playback scene. It belongs to that scene, so after another
  // scene load it has to be looked up again before use.
  Playback* playback = nullptr;
  std::string videos;

  void SetUp() override {
    AppWorld::Options options;
    options.fps = 30;
    options.width = 640;
    options.height = 360;
    world = std::make_unique<AppWorld>(options);
    // The world must exist first, because the folder is built from its data path.
    videos = engine::Files::Join(world->dataPath(), "Videos");
    StoryCreatorIosUtilities::SetOutputFolder(videos);
  }
  void TearDown() override { StoryCreatorIosUtilities::SetOutputFolder(""); }

  // A one-segment movie of 45 frames.
  void MakeMovie() {
    engine::SimulatedMicrophone mic;
    mic.amplitude = 0.05f;
    engine::Microphone::UseSimulatedDevices({mic});
    auto* keeper = engine::GameObject::Create("Recorder")->AddComponent<RecordKeeper>();
    auto* box = MakeEntity("Box", {}, {0, 0, 0});
    ASSERT_TRUE(keeper->AddEntity(box, {"Box", "Resources", nullptr}));
    ASSERT_TRUE(keeper->StartRecording("Film", true));
    // At the fixture's 30 frames a second, 45 frames make a film of 1.5 seconds.
    world->Frames(45);
    ASSERT_TRUE(keeper->StopRecording(true));
    std::string xml;
    ASSERT_TRUE(keeper->Save("backgrounds_meadow/SunnyMeadow", "music_meadow/MeadowMarch", xml));
    keeper->WaitForFileWork();
    RecordingStorage::WriteMovieMeta(engine::Files::Join(keeper->saveLocation(), "Meta.xml"), {"Our film", "Ana", 1});
    // The playback scene is not handed the film directly: the path goes through the preferences,
    // so it must be stored before LoadScene. It is also read from the keeper before the keeper is
    // destroyed.
    engine::PlayerPrefs::SetString(RecordingStorage::playbackRecordingPathKey, keeper->saveLocation());
    engine::Destroy(&keeper->gameObject());
    engine::Destroy(&box->gameObject());
    world->Frames(1);
    world->LoadScene(SceneNames::kPlayback);
    playback = engine::FindObjectOfType<Playback>();
    ASSERT_NE(playback, nullptr);
    // The film is set up over several frames, so the tests start only once initializedFilm is
    // true; 300 frames is the limit before this counts as a failure.
    ASSERT_TRUE(world->FramesUntil([&] { return playback->initializedFilm; }, 300));
  }
  // A missing object counts as not shown, and so does an active one under an inactive parent.
  bool Shown(const engine::Ref<engine::GameObject>& aObject) { return aObject && aObject->ActiveInHierarchy(); }
  // A missing label gives an empty text, so a search in it fails the check instead of crashing the
  // test.
  std::string CardText() { return playback->exportText ? playback->exportText->text : std::string(); }
  // A folder that was never created counts as zero films, so a cancelled save may leave either no
  // folder or an empty one.
  int FilmsWritten() { return engine::Files::IsDirectory(videos) ? static_cast<int>(engine::Files::List(videos).size()) : 0; }
};

TEST_F(ExportFixture, TheCardShowsProgressOnScreenButNotInTheVideoAndCancelWritesNothing) {
  if (!StoryCreatorIosUtilities::Available()) GTEST_SKIP() << "built without the video libraries";
  engine::ScopedLogCapture quiet;
  MakeMovie();

  // What a capture sees (after the film frame is taken, before overlays) and what the screen shows.
  std::vector<uint8_t> captured, shown;
  int w = 0, h = 0;
  // Both reads run in every frame and overwrite their buffers, so after a run of frames captured
  // and shown hold two moments of the same last frame: one in PostRender, the other at its end.
  int captureStep = engine::Engine::AddSystem(engine::FramePhase::PostRender, [&] { engine::Display::ReadPixels(captured, w, h); }, 50);
  int screenStep = engine::Engine::AddSystem(engine::FramePhase::EndOfFrame, [&] { engine::Display::ReadPixels(shown, w, h); });

  playback->StartSave();
  ASSERT_TRUE(world->FramesUntil([&] { return playback->isSaving; }, 10));
  world->Frames(10);
  EXPECT_TRUE(playback->IsSaveCardOpen());
  EXPECT_TRUE(Shown(playback->exportCancelButton));
  // The progress bar is a component, so its game object is wrapped in a Ref for Shown; a missing
  // bar becomes null and fails the check.
  EXPECT_TRUE(Shown(playback->exportProgress ? engine::Ref<engine::GameObject>(&playback->exportProgress->gameObject()) : nullptr));
  EXPECT_NE(CardText().find("Saving"), std::string::npos);
  ASSERT_FALSE(captured.empty());
  ASSERT_EQ(captured.size(), shown.size());
  // The card's middle: on the screen it is the card, in the film it is the stage.
  engine::Rect card = engine::ui::RectOf(playback->exportCard.get())->ScreenRect();
  // The card's rectangle is in logical units and the buffers are in pixels. If the logical width
  // were 1280 with w at 640, the scale would be 0.5, and a card at x 100 would be sampled at pixel
  // (100 + 20) * 0.5 = 60.
  float scale = w / engine::Display::LogicalSize().x;
  int x = static_cast<int>((card.x + 20) * scale), y = static_cast<int>((card.y + card.height / 2) * scale);
  // Pixels lie row by row with four bytes each. For x 60 and y 100 in a row of 640, the offset is
  // (100 * 640 + 60) * 4 = 256240.
  size_t at = (static_cast<size_t>(y) * w + x) * 4;
  bool differs = false;
  // Only red, green and blue are compared, and a difference in one of them is enough; alpha is
  // left out.
  for (int c = 0; c < 3; ++c) differs |= captured[at + c] != shown[at + c];
  EXPECT_TRUE(differs) << "the card is drawn over the screen after the film's frame was taken";

  // Cancel: the save stops, nothing is written, the card says so and the film can be watched on.
  playback->CancelSave();
  // Checked before another frame runs, so cancelling has to take effect within the call itself.
  // The five frames after it give a late write the chance to show up in the count.
  EXPECT_FALSE(playback->isSaving);
  world->Frames(5);
  EXPECT_EQ(FilmsWritten(), 0);
  EXPECT_TRUE(playback->IsSaveCardOpen());
  EXPECT_FALSE(Shown(playback->exportCancelButton));
  EXPECT_TRUE(Shown(playback->exportDoneButton));
  EXPECT_FALSE(Shown(playback->exportOpenFolderButton)) << "nothing was saved to show";
  playback->CloseSaveCard();
  EXPECT_FALSE(playback->IsSaveCardOpen());
  EXPECT_TRUE(playback->recordingCanvas->ActiveSelf()) << "the controls are back";

  engine::Engine::RemoveSystem(captureStep);
  engine::Engine::RemoveSystem(screenStep);
}

TEST_F(ExportFixture, TheSaveDrawsItsFramesBackToBackAndThePaceReturnsHoweverItEnds) {
  if (!StoryCreatorIosUtilities::Available()) GTEST_SKIP() << "built without the video libraries";
  engine::ScopedLogCapture quiet;
  MakeMovie();
  enum class End { Finished, Cancelled, LeftTheScene };
  // The first two endings share the scene that MakeMovie loaded, so the finished save also proves
  // that a new one can start after a cancel. Leaving comes last and loads the scene afresh.
  for (End end : {End::Cancelled, End::Finished, End::LeftTheScene}) {
    SCOPED_TRACE(static_cast<int>(end));
    if (end == End::LeftTheScene) {
      world->LoadScene(SceneNames::kPlayback);
      playback = engine::FindObjectOfType<Playback>();
      // The null test is part of the condition, so a scene without a Playback runs out of frames
      // and fails here rather than being dereferenced.
      ASSERT_TRUE(world->FramesUntil([&] { return playback && playback->initializedFilm; }, 300));
    }
    EXPECT_FALSE(engine::Time::IsUnpaced());
    playback->StartSave();
    ASSERT_TRUE(world->FramesUntil([&] { return playback->isSaving; }, 10));
    EXPECT_TRUE(engine::Time::IsUnpaced()) << "the film's frames are taken as fast as they can be drawn";
    // Three frames into a film of 45, so cancelling or leaving happens in the middle of the save.
    world->Frames(3);
    switch (end) {
      case End::Finished: ASSERT_TRUE(world->FramesUntil([&] { return !playback->isSaving; }, 400)); break;
      case End::Cancelled: playback->CancelSave(); break;
      case End::LeftTheScene:
        playback->GoToMainMenu();
        world->Frames(5);
        break;
    }
    EXPECT_FALSE(engine::Time::IsUnpaced()) << "the app is paced again";
    // After GoToMainMenu the pointer refers to the scene that was left, so it must not be used
    // here.
    if (end != End::LeftTheScene) playback->CloseSaveCard();
  }
}

#ifdef POMZEE_HAVE_FFMPEG
namespace {
// The defaults double as the failure result: a film that can't be opened or decoded comes back
// with zero frames and a zero size, which the checks in the test reject.
struct Decoded {
  int width = 0, height = 0, frames = 0;
  bool hasSound = false;
  double seconds = 0;
  std::vector<uint8_t> lastRgba;  // the last picture
};
// Reads the file packet by packet, decodes its video stream and converts each picture to RGBA,
// keeping the count, the size and the last picture. Sound is only looked for, not decoded.
Decoded DecodeFilm(const std::string& aPath) {
  Decoded out;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, aPath.c_str(), nullptr, nullptr) < 0) return out;
  const AVCodec* codec = nullptr;
  const int stream = avformat_find_stream_info(format, nullptr) >= 0 ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0) : -1;
  out.hasSound = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
  // Stream durations count in units of the stream's time base: 6144 units of 1/15360 second are
  // 0.4 seconds. An unknown duration is negative in FFmpeg, so seconds then stays 0.
  if (stream >= 0 && format->streams[stream]->duration > 0)
    out.seconds = static_cast<double>(format->streams[stream]->duration) * av_q2d(format->streams[stream]->time_base);
  AVCodecContext* decoder = stream >= 0 && codec ? avcodec_alloc_context3(codec) : nullptr;
  // avcodec_free_context also sets the pointer to null, which makes the reading loop and the final
  // flush below skip themselves.
  if (decoder && (avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) < 0 || avcodec_open2(decoder, codec, nullptr) < 0))
    avcodec_free_context(&decoder);
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  SwsContext* scaler = nullptr;
  // One packet may give no picture or several, so this takes pictures until the decoder has none
  // ready. It is used both after each packet and after the flush.
  auto take = [&] {
    while (avcodec_receive_frame(decoder, picture) == 0) {
      ++out.frames;
      out.width = picture->width;
      out.height = picture->height;
      out.lastRgba.resize(static_cast<size_t>(out.width) * out.height * 4);
      // Source and target sizes are equal, so only the pixel format changes. The cached context is
      // reused as long as size and format stay the same.
      scaler = sws_getCachedContext(scaler, out.width, out.height, static_cast<AVPixelFormat>(picture->format), out.width, out.height,
                                    AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
      uint8_t* rows[1] = {out.lastRgba.data()};
      // Rows are packed without padding, which the test relies on when it computes pixel offsets
      // from the width alone.
      const int stride[1] = {out.width * 4};
      sws_scale(scaler, picture->data, picture->linesize, 0, out.height, rows, stride);
      av_frame_unref(picture);
    }
  };
  while (decoder && av_read_frame(format, packet) >= 0) {
    // Packets of other streams are skipped, but each packet read is released all the same.
    if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) >= 0) take();
    av_packet_unref(packet);
  }
  // A null packet tells the decoder that the input has ended, so it hands out pictures it was
  // still holding back. Without it the frame count could fall short.
  if (decoder && avcodec_send_packet(decoder, nullptr) >= 0) take();
  sws_freeContext(scaler);
  av_frame_free(&picture);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return out;
}
}  // namespace

// This test drives the writer directly, with no recording and no playback scene, and then decodes
// the saved file to compare it with what was put in.
TEST_F(ExportFixture, TheWriterKeepsEveryFrameWithItsColoursAndPlaces) {
  engine::ScopedLogCapture quiet;
  struct Case {
    const char* what;
    int screenWidth, screenHeight;  // the session's size, as the scene gives it
    int frameWidth, frameHeight;    // the pictures written
    int filmWidth, filmHeight;
  };
  const Case cases[] = {
      {"the screen's size", 96, 54, 96, 54, 96, 54},
      {"an odd screen: the film is a pixel narrower and lower", 97, 55, 97, 55, 96, 54},
      {"pictures of another size are scaled to the film's", 96, 54, 192, 108, 96, 54},
  };
  constexpr int kFrames = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Red on the left, blue on the right, a green band across the top quarter.
    std::vector<uint8_t> rgba(static_cast<size_t>(c.frameWidth) * c.frameHeight * 4);
    for (int y = 0; y < c.frameHeight; ++y)
      for (int x = 0; x < c.frameWidth; ++x) {
        uint8_t* p = &rgba[(static_cast<size_t>(y) * c.frameWidth + x) * 4];
        // Integer division sets the borders: with 96 by 54 the green band is rows 0 to 12 and red
        // covers columns 0 to 47 below it. With 97 by 55 the band is the same and red reaches
        // column 48 exclusive.
        const bool top = y < c.frameHeight / 4, left = x < c.frameWidth / 2;
        p[0] = !top && left ? 230 : 20;
        p[1] = top ? 230 : 20;
        p[2] = !top && !left ? 230 : 20;
        p[3] = 255;
      }
    StoryCreatorIosUtilities::SetMovieTitle(c.what);
    StoryCreatorIosUtilities::StartSession(c.screenWidth, c.screenHeight, 30);
    // The session has the screen's size while each picture brings its own, which is how the third
    // case feeds 192 by 108 pictures into a 96 by 54 film.
    for (int f = 0; f < kFrames; ++f) StoryCreatorIosUtilities::WriteFrame(rgba.data(), c.frameWidth, c.frameHeight);
    StoryCreatorIosUtilities::EndSession();
    StoryCreatorIosUtilities::SaveMovie();
    const std::string film = StoryCreatorIosUtilities::LastSavedMovie();
    ASSERT_FALSE(film.empty());

    const Decoded d = DecodeFilm(film);
    EXPECT_EQ(d.frames, kFrames);
    // Twelve frames at 30 a second last 0.4 seconds. One frame lasts about 0.033, so the tolerance
    // of 0.01 is too small to hide a missing or extra one.
    EXPECT_NEAR(d.seconds, kFrames / 30.0, 0.01);
    // The test supplies no sound of its own, yet the film is expected to carry a sound stream.
    EXPECT_TRUE(d.hasSound);
    // The size must match before pixels are read: it guarantees that lastRgba holds a picture and
    // that the offsets below lie inside it.
    ASSERT_EQ(d.width, c.filmWidth);
    ASSERT_EQ(d.height, c.filmHeight);
    auto at = [&](double aX, double aY) {
      const int x = static_cast<int>(aX * d.width), y = static_cast<int>(aY * d.height);
      const uint8_t* p = &d.lastRgba[(static_cast<size_t>(y) * d.width + x) * 4];
      return std::vector<int>{p[0], p[1], p[2]};
    };
    // Places are fractions of the film, so they fit each case. At 96 by 54 they fall on pixels
    // (24, 37) in the red, (72, 37) in the blue and (48, 5) in the green band, well away from the
    // borders of their colours.
    const struct {
      double x, y;
      std::vector<int> colour;
    } spots[] = {{0.25, 0.7, {230, 20, 20}}, {0.75, 0.7, {20, 20, 230}}, {0.5, 0.1, {20, 230, 20}}};
    for (const auto& spot : spots) {
      const std::vector<int> seen = at(spot.x, spot.y);
      // Encoding and scaling shift colours a little, so 16 steps are allowed, still far less than
      // the 210 between the values 20 and 230.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(seen[k], spot.colour[k], 16) << "at " << spot.x << "," << spot.y << " channel " << k;
    }
  }
}
#endif

TEST_F(ExportFixture, AFinishedSaveNamesItsFolderAndCanShowIt) {
  if (!StoryCreatorIosUtilities::Available()) GTEST_SKIP() << "built without the video libraries";
  engine::ScopedLogCapture quiet;
  MakeMovie();
  playback->StartSave();
  ASSERT_TRUE(world->FramesUntil([&] { return playback->isSaving; }, 10));
  ASSERT_TRUE(world->FramesUntil([&] { return !playback->isSaving; }, 400));
  const std::string film = StoryCreatorIosUtilities::LastSavedMovie();
  ASSERT_FALSE(film.empty());
  EXPECT_EQ(FilmsWritten(), 1);
  EXPECT_TRUE(playback->IsSaveCardOpen());
  EXPECT_NE(CardText().find(videos), std::string::npos) << "the card names the folder: " << CardText();
  EXPECT_FALSE(Shown(playback->exportCancelButton));
  EXPECT_TRUE(Shown(playback->exportDoneButton));
  // Whether a folder can be shown depends on the platform, so the button has to agree with
  // CanShowFolder instead of simply being visible.
  EXPECT_EQ(Shown(playback->exportOpenFolderButton), StoryCreatorIosUtilities::CanShowFolder());
  playback->ShowSavedFolder();
  ASSERT_FALSE(engine::Application::OpenedUrls().empty());
  // Searching with rfind from position 0 can only match at the very start, so this checks that the
  // address begins with the file scheme.
  EXPECT_EQ(engine::Application::OpenedUrls().back().rfind("file://", 0), 0u);
  EXPECT_NE(engine::Application::OpenedUrls().back().find("Videos"), std::string::npos);
}

}  // namespace
