// The movie pomzee-sample_movie records, taken further by the other tools and the app: exported by
// pomzee-export_movie, its film shows what the playback scene draws at the same moment (the designed
// doll with its hair, outfit and colours), and "My movies" lists it with its icon.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifdef POMZEE_HAVE_FFMPEG
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#endif

#include "collection/custom_character.h"
#include "core/scene_names.h"
#include "engine/display.h"
#include "engine/engine.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/scene.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "moviemaker/playback.h"
#include "moviemaker/saved_movie_viewer_controller.h"
#include "support/app_world.h"

namespace fs = std::filesystem;

namespace {

struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

int RunTool(const std::string& aTool, const std::string& aArguments, std::string* aOutput = nullptr) {
  const std::string command = "SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy \"" + std::string(POMZEE_BINARY_DIR) + "/" + aTool +
                              "\" " + aArguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string output;
  std::array<char, 4096> buffer{};
  for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) output.append(buffer.data(), n);
  const int status = pclose(pipe);
  if (aOutput) *aOutput = output;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#ifdef POMZEE_HAVE_FFMPEG
// The film's pictures with the given indices (counted from 0 in decoding order), as RGBA.
std::map<int, Frame> DecodeFrames(const std::string& aPath, const std::vector<int>& aWanted) {
  std::map<int, Frame> frames;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, aPath.c_str(), nullptr, nullptr) < 0) return frames;
  const AVCodec* codec = nullptr;
  const int stream = avformat_find_stream_info(format, nullptr) >= 0
                         ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
                         : -1;
  AVCodecContext* decoder = stream >= 0 && codec ? avcodec_alloc_context3(codec) : nullptr;
  if (decoder && (avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) < 0 ||
                  avcodec_open2(decoder, codec, nullptr) < 0))
    avcodec_free_context(&decoder);
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  SwsContext* scaler = nullptr;
  int index = 0;
  auto take = [&] {
    while (avcodec_receive_frame(decoder, picture) == 0) {
      if (std::find(aWanted.begin(), aWanted.end(), index) != aWanted.end()) {
        Frame& f = frames[index];
        f.width = picture->width;
        f.height = picture->height;
        f.rgba.resize(static_cast<size_t>(f.width) * f.height * 4);
        scaler = sws_getCachedContext(scaler, f.width, f.height, static_cast<AVPixelFormat>(picture->format), f.width, f.height,
                                      AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* out[1] = {f.rgba.data()};
        const int stride[1] = {f.width * 4};
        sws_scale(scaler, picture->data, picture->linesize, 0, f.height, out, stride);
      }
      ++index;
      av_frame_unref(picture);
    }
  };
  while (decoder && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) {
      avcodec_send_packet(decoder, packet);
      take();
    }
    av_packet_unref(packet);
  }
  if (decoder) {
    avcodec_send_packet(decoder, nullptr);
    take();
  }
  sws_freeContext(scaler);
  av_frame_free(&picture);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return frames;
}
#endif

int Difference(const Frame& aA, const Frame& aB, size_t aPixel) {
  int worst = 0;
  for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(aA.rgba[aPixel * 4 + c] - aB.rgba[aPixel * 4 + c]));
  return worst;
}

// The frame's mean over blocks of 2 × 2 pixels.
Frame Blocks(const Frame& aFrame) {
  Frame out;
  out.width = aFrame.width / 2;
  out.height = aFrame.height / 2;
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) sum += aFrame.rgba[((static_cast<size_t>(2 * y + dy) * aFrame.width) + 2 * x + dx) * 4 + c];
        out.rgba[(static_cast<size_t>(y) * out.width + x) * 4 + c] = static_cast<uint8_t>(sum / 4);
      }
  return out;
}

// Largest difference of a colour channel that still counts as the same picture after H.264.
constexpr int kTolerance = 24;

class SampleMovieTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 640, kHeight = 360;

  void SetUp() override {
    dataDir = engine::MakeTempDirectory("pomzee_sample_movie");
    ASSERT_FALSE(dataDir.empty());
    std::string output;
    ASSERT_EQ(RunTool("pomzee-sample_movie", "--data-dir \"" + dataDir + "\" --frames-per-segment 40", &output), 0) << output;
  }
  void TearDown() override {
    world.reset();
    fs::remove_all(dataDir);
  }
  // The app on the data folder the tool wrote into.
  void StartApp() {
    AppWorld::Options options;
    options.fps = 30;
    options.width = kWidth;
    options.height = kHeight;
    options.dataPath = dataDir;
    world = std::make_unique<AppWorld>(options);
  }
  // The screen as the export takes it: after the world is drawn, before the overlays.
  Frame DrawFrame() {
    Frame f;
    const int step = engine::Engine::AddSystem(engine::FramePhase::PostRender, [&] { engine::Display::ReadPixels(f.rgba, f.width, f.height); });
    world->Frames(1);
    engine::Engine::RemoveSystem(step);
    return f;
  }

  std::string dataDir;
  std::unique_ptr<AppWorld> world;
};

TEST_F(SampleMovieTest, TheExportedFilmShowsWhatThePlaybackSceneDrawsDesignedDollIncluded) {
#ifndef POMZEE_HAVE_FFMPEG
  GTEST_SKIP() << "built without the video libraries";
#else
  std::string output;
  ASSERT_EQ(RunTool("pomzee-export_movie", "--data-dir \"" + dataDir + "\" --out \"" + dataDir + "/Videos\" --size 640x360", &output), 0)
      << output;
  EXPECT_EQ(output.find("unknown component type"), std::string::npos) << output;
  const std::string printed = output.substr(0, output.find_last_not_of('\n') + 1);
  const std::string film = printed.substr(printed.find_last_of('\n') + 1);
  ASSERT_TRUE(fs::exists(film)) << output;

  StartApp();
  world->LoadScene(SceneNames::kPlayback);
  auto* playback = engine::FindObjectOfType<Playback>();
  ASSERT_NE(playback, nullptr);
  ASSERT_TRUE(world->FramesUntil([&] { return playback->initializedFilm && !playback->stopped; }, 300));
  // As the export does: the film stopped and its entities frozen, the controls out of the picture.
  playback->StopPlaying();
  if (auto* controls = playback->recordingCanvas.get()) controls->SetActive(false);
  CustomCharacter* doll = engine::FindObjectOfType<CustomCharacter>();
  ASSERT_NE(doll, nullptr) << "the designed doll is on the stage";
  ASSERT_TRUE(doll->hairAnchor && doll->clothingAnchor);

  // A moment of each scene: 60 frames of intro, 40 of the first scene, 30 of fade, 40 of the second.
  const std::vector<int> moments = {80, 150};
  const std::map<int, Frame> filmed = DecodeFrames(film, moments);
  for (int moment : moments) {
    SCOPED_TRACE("frame " + std::to_string(moment));
    ASSERT_EQ(filmed.count(moment), 1u);
    const Frame& video = filmed.at(moment);
    playback->ManualSetFrame(moment);
    const Frame shown = DrawFrame();
    ASSERT_EQ(video.width, shown.width);
    ASSERT_EQ(video.height, shown.height);

    // The same moment without the doll's hair and outfit and with her colours gone white: the pixels
    // that tells apart are where the export must show the dressed doll.
    doll->hairAnchor->SetActive(false);
    doll->clothingAnchor->SetActive(false);
    std::vector<engine::Color> tints;
    for (auto& skin : doll->skin) {
      tints.push_back(skin->color);
      skin->color = engine::Color::White();
    }
    playback->ManualSetFrame(moment);
    const Frame plain = DrawFrame();
    doll->hairAnchor->SetActive(true);
    doll->clothingAnchor->SetActive(true);
    for (size_t i = 0; i < doll->skin.size(); ++i) doll->skin[i]->color = tints[i];

    // Compared in blocks of 2 × 2 pixels, the grain at which the film keeps colour (4:2:0).
    const Frame film = Blocks(video), screen = Blocks(shown), undressed = Blocks(plain);
    const size_t blocks = static_cast<size_t>(film.width) * film.height;
    size_t close = 0, dressBlocks = 0;
    double total = 0, toDressed = 0, toPlain = 0;
    for (size_t p = 0; p < blocks; ++p) {
      const int d = Difference(film, screen, p);
      total += d;
      close += d <= kTolerance ? 1 : 0;
      if (Difference(screen, undressed, p) > 3 * kTolerance) {
        ++dressBlocks;
        toDressed += d;
        toPlain += Difference(film, undressed, p);
      }
    }
    // H.264 at its usual quality softens the outlines a little; everything else is the same picture.
    const double mean = total / static_cast<double>(blocks);
    EXPECT_LT(mean, 8.0) << "mean difference of a block";
    EXPECT_GT(static_cast<double>(close) / static_cast<double>(blocks), 0.95) << "blocks within the tolerance";
    ASSERT_GT(dressBlocks, 200u) << "the doll's hair, outfit and colours cover part of the picture";
    EXPECT_LT(toDressed / static_cast<double>(dressBlocks), kTolerance * 0.75) << "the film shows the doll dressed";
    EXPECT_GT(toPlain / static_cast<double>(dressBlocks), 4.0 * kTolerance) << "and not the plain doll";
    // And it is this moment, not one next to it.
    for (int other : {moment - 1, moment + 1}) {
      playback->ManualSetFrame(other);
      const Frame near = Blocks(DrawFrame());
      double sum = 0;
      for (size_t p = 0; p < blocks; ++p) sum += Difference(film, near, p);
      EXPECT_GT(sum / static_cast<double>(blocks), mean) << "the film at " << moment << " looks more like frame " << other;
    }
  }
#endif
}

TEST_F(SampleMovieTest, MyMoviesListsItWithItsIcon) {
  const fs::path folder = fs::path(dataDir) / "Recordings" / "SampleMovie";
  ASSERT_TRUE(fs::exists(folder / "Icon.png"));
  StartApp();
  // A picture of the stage, not an empty frame.
  auto icon = engine::Texture::LoadImageFile((folder / "Icon.png").string());
  ASSERT_TRUE(icon);
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 3 < icon->pixels().size(); i += 4 * 97)
    colours.insert(icon->pixels()[i] << 16 | icon->pixels()[i + 1] << 8 | icon->pixels()[i + 2]);
  EXPECT_GT(colours.size(), 40u) << "the icon shows the stage";
  world->LoadScene(SceneNames::kSavedMovieViewer);
  auto* viewer = engine::FindObjectOfType<SavedMovieViewerController>();
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(world->FramesUntil([&] { return viewer->IsListed(); }, 30));
  ASSERT_EQ(viewer->buttonScripts.size(), 1u);
  SavedMovieIcon* entry = viewer->buttonScripts[0].get();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->movieNameText->text, "Rosa's Picnic");
  EXPECT_EQ(fs::path(entry->recordingPath).filename(), "SampleMovie");
  // The icon the tool pictured (512 pixels square), not the placeholder of a missing one.
  ASSERT_TRUE(entry->IconImage()->picture);
  EXPECT_EQ(entry->IconImage()->picture->width, 512);
  EXPECT_EQ(entry->IconImage()->picture->height, 512);
  // Tapping it opens the movie.
  entry->OnClick();
  ASSERT_TRUE(world->FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kPlayback; }, 300));
  auto* playback = engine::FindObjectOfType<Playback>();
  ASSERT_NE(playback, nullptr);
  EXPECT_TRUE(world->FramesUntil([&] { return playback->initializedFilm; }, 300));
}

}  // namespace
