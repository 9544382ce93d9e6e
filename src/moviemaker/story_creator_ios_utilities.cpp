#include "moviemaker/story_creator_ios_utilities.h"

#include <cctype>
#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/application.h"
#include "engine/audio/audio_clip.h"
#include "engine/display.h"
#include "engine/files.h"
#include "engine/log.h"

#ifdef POMZEE_HAVE_FFMPEG
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#endif

namespace {

constexpr const char* kWho = "[Video Writer] - ";
constexpr int kMixRate = 44100;

struct Track {
  std::string path;
  double start = 0;
  double length = 0;
  bool loop = false;
  float gain = 1;
};

struct State {
  std::string outputFolder;
  std::string title = "Movie";
  std::string lastSaved;
  std::vector<Track> tracks;
  double nextMusicStart = 0;
  float musicVolume = 1;
  engine::Event<int> onPercentage;
  engine::Event<> onHideUI;
#ifdef POMZEE_HAVE_FFMPEG
  AVFormatContext* video = nullptr;
  AVCodecContext* encoder = nullptr;
  AVStream* stream = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* frame = nullptr;
  int64_t frames = 0;
  int fps = 30;
  std::string videoPath;
  bool videoReady = false;
#endif
};

State& S() {
  static State state;
  return state;
}

std::string SafeFileName(const std::string& aTitle) {
  std::string out;
  for (unsigned char c : aTitle) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == ' ')
      out += static_cast<char>(c);
    else if (c >= 0x80)
      out += static_cast<char>(c);  // letters of other scripts stay (UTF-8 bytes)
    if (out.size() >= 60) break;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  while (!out.empty() && out.front() == ' ') out.erase(out.begin());
  return out.empty() ? "Movie" : out;
}

// XDG_VIDEOS_DIR from the environment or from the user-dirs file, with $HOME expanded.
std::string XdgVideosFolder() {
  const char* home = std::getenv("HOME");
  const std::string homeDir = home ? home : "";
  auto expand = [&](std::string aValue) {
    if (aValue.starts_with("$HOME")) aValue = homeDir + aValue.substr(5);
    return aValue;
  };
  if (const char* env = std::getenv("XDG_VIDEOS_DIR"); env && *env) return expand(env);
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    config = xdg;
  else if (!homeDir.empty())
    config = homeDir + "/.config";
  if (!config.empty()) {
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      if (!line.starts_with("XDG_VIDEOS_DIR=")) continue;
      std::string value = line.substr(15);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (!value.empty()) return expand(value);
    }
  }
  return homeDir.empty() ? std::string() : homeDir + "/Videos";
}

#ifdef POMZEE_HAVE_FFMPEG
std::string AvError(int aCode) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(aCode, text, sizeof text);
  return text;
}

void CloseVideo() {
  State& s = S();
  if (s.video) {
    if (s.video->pb) avio_closep(&s.video->pb);
    avformat_free_context(s.video);
    s.video = nullptr;
  }
  avcodec_free_context(&s.encoder);
  av_frame_free(&s.frame);
  sws_freeContext(s.scaler);
  s.scaler = nullptr;
  s.stream = nullptr;
}

bool Drain(AVCodecContext* aEncoder, AVFormatContext* aOut, AVStream* aStream, std::deque<AVPacket*>* aKeep = nullptr) {
  AVPacket* packet = av_packet_alloc();
  for (;;) {
    int r = avcodec_receive_packet(aEncoder, packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) {
      av_packet_free(&packet);
      return false;
    }
    av_packet_rescale_ts(packet, aEncoder->time_base, aStream->time_base);
    packet->stream_index = aStream->index;
    if (aKeep) {
      aKeep->push_back(av_packet_clone(packet));
    } else if (av_interleaved_write_frame(aOut, packet) < 0) {
      av_packet_free(&packet);
      return false;
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return true;
}

// The film's sound: every track mixed into stereo at kMixRate for aSeconds.
std::vector<float> Mix(double aSeconds) {
  const int64_t count = static_cast<int64_t>(aSeconds * kMixRate);
  std::vector<float> out(static_cast<size_t>(std::max<int64_t>(count, 0)) * 2, 0.0f);
  for (const Track& track : S().tracks) {
    auto clip = engine::AudioClip::Load(track.path);
    if (!clip || clip->samples() == 0) {
      engine::Log::Warning(std::string(kWho) + "Cannot read " + track.path + "; the film goes without it.");
      continue;
    }
    const int channels = clip->channels();
    const double step = static_cast<double>(clip->frequency()) / kMixRate;
    const int64_t from = static_cast<int64_t>(track.start * kMixRate);
    const int64_t to = std::min<int64_t>(count, from + static_cast<int64_t>(track.length * kMixRate));
    for (int64_t i = std::max<int64_t>(from, 0); i < to; ++i) {
      int64_t at = static_cast<int64_t>(static_cast<double>(i - from) * step);
      if (at >= clip->samples()) {
        if (!track.loop) break;
        at %= clip->samples();
      }
      const float* sample = clip->data() + at * channels;
      float left = sample[0], right = channels > 1 ? sample[1] : sample[0];
      out[2 * i] += left * track.gain;
      out[2 * i + 1] += right * track.gain;
    }
  }
  for (float& v : out) v = std::clamp(v, -1.0f, 1.0f);
  return out;
}

bool EncodeAudio(const std::vector<float>& aMix, AVCodecContext* aEncoder, AVFormatContext* aOut, AVStream* aStream,
                 std::deque<AVPacket*>& aPackets) {
  AVFrame* frame = av_frame_alloc();
  frame->format = aEncoder->sample_fmt;
  frame->nb_samples = aEncoder->frame_size > 0 ? aEncoder->frame_size : 1024;
  av_channel_layout_copy(&frame->ch_layout, &aEncoder->ch_layout);
  frame->sample_rate = aEncoder->sample_rate;
  if (av_frame_get_buffer(frame, 0) < 0) {
    av_frame_free(&frame);
    return false;
  }
  const int64_t total = static_cast<int64_t>(aMix.size() / 2);
  bool ok = true;
  for (int64_t at = 0; ok && at < total; at += frame->nb_samples) {
    av_frame_make_writable(frame);
    auto* left = reinterpret_cast<float*>(frame->data[0]);
    auto* right = reinterpret_cast<float*>(frame->data[1]);
    for (int k = 0; k < frame->nb_samples; ++k) {
      int64_t i = at + k;
      left[k] = i < total ? aMix[2 * i] : 0.0f;
      right[k] = i < total ? aMix[2 * i + 1] : 0.0f;
    }
    frame->pts = at;
    ok = avcodec_send_frame(aEncoder, frame) >= 0 && Drain(aEncoder, aOut, aStream, &aPackets);
  }
  av_frame_free(&frame);
  return ok && avcodec_send_frame(aEncoder, nullptr) >= 0 && Drain(aEncoder, aOut, aStream, &aPackets);
}

// Joins the session's video with the mixed sound into the final file.
bool WriteFilm(const std::string& aPath) {
  State& s = S();
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, s.videoPath.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(input, nullptr) < 0 ||
      input->nb_streams < 1) {
    engine::Log::Error(std::string(kWho) + "The session's video cannot be read back.");
    if (input) avformat_close_input(&input);
    return false;
  }
  AVStream* inVideo = input->streams[0];
  const double seconds = static_cast<double>(s.frames) / s.fps;

  AVFormatContext* out = nullptr;
  avformat_alloc_output_context2(&out, nullptr, "mp4", aPath.c_str());
  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  AVCodecContext* audio = aac ? avcodec_alloc_context3(aac) : nullptr;
  bool ok = out && audio;
  AVStream* outVideo = nullptr;
  AVStream* outAudio = nullptr;
  if (ok) {
    outVideo = avformat_new_stream(out, nullptr);
    avcodec_parameters_copy(outVideo->codecpar, inVideo->codecpar);
    outVideo->codecpar->codec_tag = 0;
    outVideo->time_base = inVideo->time_base;
    audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio->sample_rate = kMixRate;
    av_channel_layout_default(&audio->ch_layout, 2);
    audio->bit_rate = 128000;
    audio->time_base = {1, kMixRate};
    if (out->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(audio, aac, nullptr) >= 0;
  }
  if (ok) {
    outAudio = avformat_new_stream(out, nullptr);
    avcodec_parameters_from_context(outAudio->codecpar, audio);
    outAudio->time_base = audio->time_base;
    ok = avio_open(&out->pb, aPath.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
  }
  std::deque<AVPacket*> audioPackets;
  if (ok) ok = EncodeAudio(Mix(seconds), audio, out, outAudio, audioPackets);
  if (ok) {
    // Interleave by time: each video packet goes after the sound that comes before it.
    AVPacket* packet = av_packet_alloc();
    while (ok && av_read_frame(input, packet) >= 0) {
      if (packet->stream_index == 0) {
        av_packet_rescale_ts(packet, inVideo->time_base, outVideo->time_base);
        packet->stream_index = outVideo->index;
        packet->pos = -1;
        while (!audioPackets.empty() &&
               av_compare_ts(audioPackets.front()->dts, outAudio->time_base, packet->dts, outVideo->time_base) <= 0) {
          AVPacket* a = audioPackets.front();
          audioPackets.pop_front();
          ok = av_interleaved_write_frame(out, a) >= 0 && ok;
          av_packet_free(&a);
        }
        ok = av_interleaved_write_frame(out, packet) >= 0 && ok;
      }
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    while (!audioPackets.empty()) {
      AVPacket* a = audioPackets.front();
      audioPackets.pop_front();
      ok = av_interleaved_write_frame(out, a) >= 0 && ok;
      av_packet_free(&a);
    }
    ok = av_write_trailer(out) >= 0 && ok;
  }
  for (AVPacket* a : audioPackets) av_packet_free(&a);
  avcodec_free_context(&audio);
  if (out) {
    if (out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
  }
  avformat_close_input(&input);
  return ok;
}
#endif

}  // namespace

bool StoryCreatorIosUtilities::Available() {
#ifdef POMZEE_HAVE_FFMPEG
  return true;
#else
  return false;
#endif
}

std::string StoryCreatorIosUtilities::OutputFolder() { return S().outputFolder.empty() ? XdgVideosFolder() : S().outputFolder; }
void StoryCreatorIosUtilities::SetOutputFolder(const std::string& aFolder) { S().outputFolder = aFolder; }
void StoryCreatorIosUtilities::SetMovieTitle(const std::string& aTitle) { S().title = aTitle; }
const std::string& StoryCreatorIosUtilities::LastSavedMovie() { return S().lastSaved; }
engine::Event<int>& StoryCreatorIosUtilities::OnPercentage() { return S().onPercentage; }
engine::Event<>& StoryCreatorIosUtilities::OnHideUI() { return S().onHideUI; }
void StoryCreatorIosUtilities::SetMusicVolume(float aVolume) { S().musicVolume = std::clamp(aVolume, 0.0f, 1.0f); }
void StoryCreatorIosUtilities::HideUI() { S().onHideUI.Invoke(); }
void StoryCreatorIosUtilities::SetPercentage(int aPercentage) { S().onPercentage.Invoke(std::clamp(aPercentage, 0, 100)); }

bool StoryCreatorIosUtilities::CompareVersions(const std::string& aVersion, ComparisonOperators aOp) {
#ifdef POMZEE_HAVE_FFMPEG
  // The writer's version is that of the container library it writes with.
  auto parse = [](const std::string& aText, int& aMajor, int& aMinor) {
    aMajor = aMinor = 0;
    return std::sscanf(aText.c_str(), "%d.%d", &aMajor, &aMinor) >= 1;
  };
  int major = 0, minor = 0;
  if (!parse(aVersion, major, minor)) return false;
  const unsigned own = avformat_version();
  const long mine = static_cast<long>(AV_VERSION_MAJOR(own)) * 1000 + AV_VERSION_MINOR(own);
  const long theirs = static_cast<long>(major) * 1000 + minor;
  switch (aOp) {
    case ComparisonOperators::EqualTo: return mine == theirs;
    case ComparisonOperators::GreaterThan: return mine > theirs;
    case ComparisonOperators::GreaterThanOrEqualTo: return mine >= theirs;
    case ComparisonOperators::LessThan: return mine < theirs;
    case ComparisonOperators::LessThanOrEqualTo: return mine <= theirs;
  }
  return false;
#else
  (void)aVersion;
  (void)aOp;
  return false;
#endif
}

int64_t StoryCreatorIosUtilities::GetFreeDiskSpace() {
#ifdef POMZEE_HAVE_FFMPEG
  std::error_code error;
  auto space = std::filesystem::space(OutputFolder(), error);
  return error ? 0 : static_cast<int64_t>(space.available);
#else
  return 0;
#endif
}

void StoryCreatorIosUtilities::StartSession(int aVideoWidth, int aVideoHeight, int aFrameRate) {
#ifdef POMZEE_HAVE_FFMPEG
  State& s = S();
  // Encoder chatter stays out of the app's log; errors still reach stderr.
  av_log_set_level(AV_LOG_ERROR);
  CloseVideo();
  s.tracks.clear();
  s.nextMusicStart = 0;
  s.videoReady = false;
  s.frames = 0;
  s.fps = std::clamp(aFrameRate, 1, 240);
  // H.264 in 4:2:0 needs even sizes.
  const int width = std::max(2, aVideoWidth & ~1), height = std::max(2, aVideoHeight & ~1);
  // Not in "Temp": the scene empties that folder for the soundtrack while the session's video waits.
  const std::string scratch = engine::Files::Join(engine::Application::persistentDataPath(), "VideoExport");
  engine::Files::CreateDirectories(scratch);
  s.videoPath = engine::Files::Join(scratch, "film_video.mp4");
  avformat_alloc_output_context2(&s.video, nullptr, "mp4", s.videoPath.c_str());
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) {
    engine::Log::Warning(std::string(kWho) + "libx264 is not available; the film is written as MPEG-4 Part 2.");
    codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  }
  if (!s.video || !codec) {
    engine::Log::Error(std::string(kWho) + "No video encoder.");
    CloseVideo();
    return;
  }
  s.encoder = avcodec_alloc_context3(codec);
  s.encoder->width = width;
  s.encoder->height = height;
  s.encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  s.encoder->time_base = {1, s.fps};
  s.encoder->framerate = {s.fps, 1};
  s.encoder->gop_size = s.fps * 2;
  s.encoder->max_b_frames = 0;
  if (codec->id == AV_CODEC_ID_MPEG4) s.encoder->bit_rate = 4000000;
  av_opt_set(s.encoder->priv_data, "preset", "veryfast", 0);
  av_opt_set(s.encoder->priv_data, "crf", "23", 0);
  if (s.video->oformat->flags & AVFMT_GLOBALHEADER) s.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int r = avcodec_open2(s.encoder, codec, nullptr);
  if (r >= 0) {
    s.stream = avformat_new_stream(s.video, nullptr);
    avcodec_parameters_from_context(s.stream->codecpar, s.encoder);
    s.stream->time_base = s.encoder->time_base;
    r = avio_open(&s.video->pb, s.videoPath.c_str(), AVIO_FLAG_WRITE);
  }
  if (r >= 0) r = avformat_write_header(s.video, nullptr);
  if (r < 0) {
    engine::Log::Error(std::string(kWho) + "Cannot start the film: " + AvError(r));
    CloseVideo();
    return;
  }
  s.frame = av_frame_alloc();
  s.frame->format = AV_PIX_FMT_YUV420P;
  s.frame->width = width;
  s.frame->height = height;
  av_frame_get_buffer(s.frame, 0);
#else
  (void)aVideoWidth;
  (void)aVideoHeight;
  (void)aFrameRate;
#endif
}

void StoryCreatorIosUtilities::WriteImageToMovieSession() {
#ifdef POMZEE_HAVE_FFMPEG
  State& s = S();
  if (!s.encoder) return;
  std::vector<uint8_t> rgba;
  int width = 0, height = 0;
  if (!engine::Display::ReadPixels(rgba, width, height) || width <= 0 || height <= 0) {
    engine::Log::Warning(std::string(kWho) + "The frame cannot be read; it is left out.");
    return;
  }
  s.scaler = sws_getCachedContext(s.scaler, width, height, AV_PIX_FMT_RGBA, s.encoder->width, s.encoder->height, AV_PIX_FMT_YUV420P,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!s.scaler) return;
  av_frame_make_writable(s.frame);
  const uint8_t* source[1] = {rgba.data()};
  const int stride[1] = {width * 4};
  sws_scale(s.scaler, source, stride, 0, height, s.frame->data, s.frame->linesize);
  s.frame->pts = s.frames++;
  if (avcodec_send_frame(s.encoder, s.frame) < 0 || !Drain(s.encoder, s.video, s.stream))
    engine::Log::Warning(std::string(kWho) + "A frame could not be encoded.");
#endif
}

void StoryCreatorIosUtilities::EndSession() {
#ifdef POMZEE_HAVE_FFMPEG
  State& s = S();
  if (!s.encoder) return;
  avcodec_send_frame(s.encoder, nullptr);
  Drain(s.encoder, s.video, s.stream);
  s.videoReady = av_write_trailer(s.video) >= 0 && s.frames > 0;
  CloseVideo();
#endif
}

void StoryCreatorIosUtilities::AddMusic(const std::string& aAudioPath, float aLength) {
  State& s = S();
  s.tracks.push_back({aAudioPath, s.nextMusicStart, std::max(0.0f, aLength), true, s.musicVolume});
  s.nextMusicStart += std::max(0.0f, aLength);
}
void StoryCreatorIosUtilities::AddNarration(const std::string& aAudioPath, float aLength, float aStartTime) {
  S().tracks.push_back({aAudioPath, std::max(0.0f, aStartTime), std::max(0.0f, aLength), false, 1});
}
void StoryCreatorIosUtilities::AddVoice(const std::string& aAudioPath, float aLength) {
  S().tracks.push_back({aAudioPath, 0, std::max(0.0f, aLength), false, 1});
}
void StoryCreatorIosUtilities::AddSfx(const std::string& aAudioPath, float aLength, float aStartTime) {
  S().tracks.push_back({aAudioPath, std::max(0.0f, aStartTime), std::max(0.0f, aLength), false, 1});
}

void StoryCreatorIosUtilities::SaveMovie() {
  State& s = S();
  s.lastSaved.clear();
#ifdef POMZEE_HAVE_FFMPEG
  if (!s.videoReady) {
    s.tracks.clear();
    return;
  }
  const std::string folder = OutputFolder();
  if (folder.empty() || !engine::Files::CreateDirectories(folder)) {
    engine::Log::Error(std::string(kWho) + "There is no folder to save films in.");
    s.tracks.clear();
    return;
  }
  // A new name every time: an earlier film of the same title is never replaced.
  const std::string base = SafeFileName(s.title);
  std::string path = engine::Files::Join(folder, base + ".mp4");
  for (int k = 2; engine::Files::Exists(path); ++k) path = engine::Files::Join(folder, base + " (" + std::to_string(k) + ").mp4");
  const std::string part = path + ".part";
  if (WriteFilm(part) && engine::Files::Rename(part, path)) {
    s.lastSaved = path;
    engine::Log::Info(std::string(kWho) + "Saved the film at " + path);
  } else {
    engine::Files::DeleteFile(part);
    engine::Log::Error(std::string(kWho) + "The film could not be written.");
  }
  engine::Files::DeleteFile(s.videoPath);
  s.videoReady = false;
#endif
  s.tracks.clear();
}

void StoryCreatorIosUtilities::CancelSession() {
  State& s = S();
#ifdef POMZEE_HAVE_FFMPEG
  CloseVideo();
  if (!s.videoPath.empty()) engine::Files::DeleteFile(s.videoPath);
  s.videoReady = false;
  s.frames = 0;
#endif
  s.tracks.clear();
  s.nextMusicStart = 0;
}

bool StoryCreatorIosUtilities::CanShowFolder() {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string list = path;
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    if (!dir.empty() && engine::Files::Exists(engine::Files::Join(dir, "xdg-open"))) return true;
    start = end + 1;
  }
  return false;
}

void StoryCreatorIosUtilities::ShowFolder(const std::string& aFolder) {
  if (aFolder.empty()) return;
  // A file address with every byte outside the unreserved set escaped.
  std::string url = "file://";
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : aFolder) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  engine::Application::OpenURL(url);
}
