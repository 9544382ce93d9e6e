#include "moviemaker/story_creator_ios_utilities.h"

#include <cctype>
#ifdef __linux__
#include <sched.h>
#endif
#include <cstdlib>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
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
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#endif
#ifdef POMZEE_HAVE_LIBYUV
#include <libyuv/convert.h>
#endif

namespace {

constexpr const char* kWho = "[Video Writer] - ";
constexpr int kMixRate = 44100;
constexpr int kMostEncoderThreads = 2;
constexpr const char* kEncoderLookahead = "5";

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
  std::unique_ptr<class PictureWriter> writer;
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

// The scene draws the film on one core while the encoder works on the others, with two threads at
// most (each frame thread holds frames of its own). On two cores the writer thread is the encoder's
// only one: a second would take time from the drawing, which sets the pace.
int EncoderThreads() {
  int cores = static_cast<int>(std::thread::hardware_concurrency());
#ifdef __linux__
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = CPU_COUNT(&allowed);
#endif
  return std::clamp(cores - 1, 1, kMostEncoderThreads);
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
  s.writer.reset();  // before the encoder and the file it writes into
  if (s.video) {
    if (s.video->pb) avio_closep(&s.video->pb);
    avformat_free_context(s.video);
    s.video = nullptr;
  }
  avcodec_free_context(&s.encoder);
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

// The session's pictures are encoded on a thread of their own, so the scene draws the next frame
// while the last is encoded. Each picture is turned into the encoder's YUV 4:2:0 as it is given,
// straight from the screen's pixels (a quarter of the time a copy of the screen takes), into one of a
// few frames; when every frame is still queued the scene waits for the writer, so memory stays flat
// however long the film. The encoder and the scratch file belong to the thread from construction
// until Finish returns.
class PictureWriter {
 public:
  PictureWriter(AVCodecContext* aEncoder, AVFormatContext* aOut, AVStream* aStream)
      : encoder(aEncoder), out(aOut), stream(aStream) {
    for (AVFrame*& f : pictures) {
      f = av_frame_alloc();
      if (!f) return;
      f->format = AV_PIX_FMT_YUV420P;
      f->width = aEncoder->width;
      f->height = aEncoder->height;
      if (av_frame_get_buffer(f, 0) < 0) return;
      free.push_back(f);
    }
    thread = std::thread([this] { Run(); });
  }
  ~PictureWriter() {
    Finish();
    sws_freeContext(scaler);
    for (AVFrame*& f : pictures) av_frame_free(&f);
  }
  // Adds a picture of top-down RGBA rows (aPitch bytes apart) as the film's next frame, once one of
  // the frames is free. False when it could not be taken.
  bool Give(const uint8_t* aRgba, int aPitch, int aWidth, int aHeight) {
    AVFrame* f = nullptr;
    {
      std::unique_lock lock(mutex);
      if (!thread.joinable()) return false;
      changed.wait(lock, [&] { return !free.empty(); });
      f = free.back();
      free.pop_back();
    }
    const bool converted = Convert(aRgba, aPitch, aWidth, aHeight, f);
    {
      std::lock_guard lock(mutex);
      if (converted)
        queued.push_back(f);
      else
        free.push_back(f);
    }
    changed.notify_all();
    return converted;
  }
  // Encodes every queued picture, empties the encoder into the file and stops the thread. False when
  // a picture could not be encoded.
  bool Finish() {
    if (thread.joinable()) {
      {
        std::lock_guard lock(mutex);
        ending = true;
      }
      changed.notify_all();
      thread.join();
    }
    return !failed;
  }
  int64_t Pictures() const { return pts; }

 private:
  void Run() {
    for (;;) {
      AVFrame* f = nullptr;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !queued.empty() || ending; });
        if (queued.empty()) break;
        f = queued.front();
        queued.pop_front();
      }
      // The encoder keeps its own reference to what it still needs, so the frame is free again.
      f->pts = pts++;
      if (avcodec_send_frame(encoder, f) < 0 || !Drain(encoder, out, stream)) failed = true;
      {
        std::lock_guard lock(mutex);
        free.push_back(f);
      }
      changed.notify_all();
    }
    if (avcodec_send_frame(encoder, nullptr) < 0 || !Drain(encoder, out, stream)) failed = true;
  }
  // RGBA into the frame's YUV 4:2:0 (BT.601, limited range, as both converters give).
  bool Convert(const uint8_t* aRgba, int aPitch, int aWidth, int aHeight, AVFrame* aFrame) {
    if (av_frame_make_writable(aFrame) < 0) return false;
    const int spareWidth = aWidth - aFrame->width, spareHeight = aHeight - aFrame->height;
#ifdef POMZEE_HAVE_LIBYUV
    // The screen's size, or one pixel more where the film's size was rounded down to even: that
    // column or row is left out rather than the picture scaled.
    if (spareWidth >= 0 && spareWidth <= 1 && spareHeight >= 0 && spareHeight <= 1)
      return libyuv::ABGRToI420(aRgba, aPitch, aFrame->data[0], aFrame->linesize[0], aFrame->data[1], aFrame->linesize[1],
                                aFrame->data[2], aFrame->linesize[2], aFrame->width, aFrame->height) == 0;
#else
    (void)spareWidth;
    (void)spareHeight;
#endif
    // A screen of another size (the window was resized while saving) is scaled to the film's.
    scaler = sws_getCachedContext(scaler, aWidth, aHeight, AV_PIX_FMT_RGBA, aFrame->width, aFrame->height, AV_PIX_FMT_YUV420P,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) return false;
    const uint8_t* source[1] = {aRgba};
    const int stride[1] = {aPitch};
    sws_scale(scaler, source, stride, 0, aHeight, aFrame->data, aFrame->linesize);
    return true;
  }

  AVCodecContext* encoder;
  AVFormatContext* out;
  AVStream* stream;
  SwsContext* scaler = nullptr;  // the giving thread's
  // Three: one being filled, one being encoded, one waiting, so neither side waits on the other for
  // a frame that takes a little longer.
  std::array<AVFrame*, 3> pictures{};
  std::vector<AVFrame*> free;
  std::deque<AVFrame*> queued;
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;
  bool ending = false;
  std::atomic<bool> failed = false;
  std::atomic<int64_t> pts = 0;
};

// One track's sound, decoded a block at a time and converted to kMixRate stereo float, so a long
// movie's voice is never held whole while the film is written.
class TrackStream {
 public:
  ~TrackStream() { Close(); }
  bool Open(const std::string& aPath) {
    Close();
    path = aPath;
    if (avformat_open_input(&format, aPath.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(format, nullptr) < 0)
      return Fail();
    const AVCodec* codec = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return Fail();
    decoder = avcodec_alloc_context3(codec);
    if (!decoder || avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(decoder, codec, nullptr) < 0)
      return Fail();
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, kMixRate, &decoder->ch_layout, decoder->sample_fmt,
                            decoder->sample_rate, 0, nullptr) < 0 ||
        swr_init(resampler) < 0)
      return Fail();
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    ended = false;
    return packet && frame;
  }
  // Writes up to aFrames stereo frames into aOut; fewer (0 at the end) when the sound runs out.
  int Read(float* aOut, int aFrames) {
    int given = 0;
    while (given < aFrames) {
      if (pendingAt < pending.size()) {
        const int take = std::min<int>(aFrames - given, static_cast<int>((pending.size() - pendingAt) / 2));
        std::copy_n(pending.data() + pendingAt, take * 2, aOut + given * 2);
        pendingAt += static_cast<size_t>(take) * 2;
        given += take;
        continue;
      }
      if (ended || !Decode()) break;
    }
    return given;
  }
  bool Rewind() { return Open(path); }

 private:
  bool Fail() {
    Close();
    return false;
  }
  void Close() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    swr_free(&resampler);
    avcodec_free_context(&decoder);
    if (format) avformat_close_input(&format);
    pending.clear();
    pendingAt = 0;
    ended = true;
  }
  // Decodes the next frame into pending; false at the end of the sound.
  bool Decode() {
    pending.clear();
    pendingAt = 0;
    for (;;) {
      int r = avcodec_receive_frame(decoder, frame);
      if (r == 0) {
        const int capacity = swr_get_out_samples(resampler, frame->nb_samples);
        pending.resize(static_cast<size_t>(std::max(capacity, 0)) * 2);
        uint8_t* out[] = {reinterpret_cast<uint8_t*>(pending.data())};
        const int converted =
            swr_convert(resampler, out, capacity, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        av_frame_unref(frame);
        pending.resize(static_cast<size_t>(std::max(converted, 0)) * 2);
        if (!pending.empty()) return true;
        continue;
      }
      if (r == AVERROR_EOF) {
        ended = true;
        return false;
      }
      if (r != AVERROR(EAGAIN)) {
        engine::Log::Warning(std::string(kWho) + "Cannot decode " + path + ": " + AvError(r));
        ended = true;
        return false;
      }
      r = av_read_frame(format, packet);
      if (r < 0) {
        avcodec_send_packet(decoder, nullptr);  // drain what the decoder still holds
        continue;
      }
      if (packet->stream_index == stream) avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
    }
  }

  std::string path;
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  SwrContext* resampler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  std::vector<float> pending;
  size_t pendingAt = 0;
  bool ended = true;
};

// The film's sound: every track mixed into stereo at kMixRate, a block at a time. A track's stream is
// opened when the film reaches it and closed after it, so memory does not grow with the film.
class FilmMix {
 public:
  explicit FilmMix(const std::vector<Track>& aTracks) {
    for (const Track& t : aTracks) {
      Active a;
      a.track = t;
      a.from = static_cast<int64_t>(t.start * kMixRate);
      a.to = a.from + static_cast<int64_t>(t.length * kMixRate);
      active.push_back(std::move(a));
    }
  }
  // Mixes the stereo frames [aAt, aAt + aCount) into aLeft and aRight, clamped to [-1, 1].
  void MixBlock(int64_t aAt, int aCount, float* aLeft, float* aRight) {
    std::fill_n(aLeft, aCount, 0.0f);
    std::fill_n(aRight, aCount, 0.0f);
    scratch.resize(static_cast<size_t>(aCount) * 2);
    for (Active& a : active) {
      if (a.done || a.to <= aAt || a.from >= aAt + aCount) {
        if (!a.done && a.to <= aAt) Finish(a);
        continue;
      }
      if (!a.opened) {
        a.opened = true;
        if (!a.stream->Open(a.track.path)) {
          engine::Log::Warning(std::string(kWho) + "Cannot read " + a.track.path + "; the film goes without it.");
          Finish(a);
          continue;
        }
      }
      const int64_t begin = std::max(aAt, a.from);
      const int64_t end = std::min(aAt + aCount, a.to);
      int64_t i = begin;
      while (i < end) {
        int got = a.stream->Read(scratch.data(), static_cast<int>(end - i));
        if (got == 0) {
          // Music loops for its whole part of the film; anything else just ends.
          if (!a.track.loop || a.looped > 1000 || !a.stream->Rewind()) {
            Finish(a);
            break;
          }
          ++a.looped;
          continue;
        }
        for (int k = 0; k < got; ++k) {
          aLeft[i - aAt + k] += scratch[2 * k] * a.track.gain;
          aRight[i - aAt + k] += scratch[2 * k + 1] * a.track.gain;
        }
        i += got;
      }
      if (end >= a.to) Finish(a);
    }
    for (int k = 0; k < aCount; ++k) {
      aLeft[k] = std::clamp(aLeft[k], -1.0f, 1.0f);
      aRight[k] = std::clamp(aRight[k], -1.0f, 1.0f);
    }
  }

 private:
  struct Active {
    Track track;
    int64_t from = 0, to = 0;
    std::unique_ptr<TrackStream> stream = std::make_unique<TrackStream>();
    bool opened = false, done = false;
    int looped = 0;
  };
  static void Finish(Active& a) {
    a.done = true;
    a.stream.reset();
  }
  std::vector<Active> active;
  std::vector<float> scratch;
};

// Encodes the film's sound as it is needed: AudioUntil(t) writes every audio frame that starts
// before t, so sound and pictures go into the file side by side and nothing is held for the end.
class AudioTrackWriter {
 public:
  AudioTrackWriter(FilmMix& aMix, AVCodecContext* aEncoder, AVFormatContext* aOut, AVStream* aStream, int64_t aTotal)
      : mix(aMix), encoder(aEncoder), out(aOut), stream(aStream), total(aTotal) {
    frame = av_frame_alloc();
    frame->format = aEncoder->sample_fmt;
    frame->nb_samples = aEncoder->frame_size > 0 ? aEncoder->frame_size : 1024;
    av_channel_layout_copy(&frame->ch_layout, &aEncoder->ch_layout);
    frame->sample_rate = aEncoder->sample_rate;
    ok = av_frame_get_buffer(frame, 0) >= 0;
  }
  ~AudioTrackWriter() { av_frame_free(&frame); }
  bool AudioUntil(double aSeconds) {
    const int64_t limit = std::min<int64_t>(total, static_cast<int64_t>(aSeconds * kMixRate));
    while (ok && at < limit) {
      av_frame_make_writable(frame);
      auto* left = reinterpret_cast<float*>(frame->data[0]);
      auto* right = reinterpret_cast<float*>(frame->data[1]);
      const int n = frame->nb_samples;
      const int real = static_cast<int>(std::min<int64_t>(n, total - at));
      mix.MixBlock(at, real, left, right);
      std::fill(left + real, left + n, 0.0f);
      std::fill(right + real, right + n, 0.0f);
      frame->pts = at;
      ok = avcodec_send_frame(encoder, frame) >= 0 && Drain(encoder, out, stream);
      at += n;
    }
    return ok;
  }
  bool Finish() {
    AudioUntil(static_cast<double>(total) / kMixRate + 1);
    return ok && avcodec_send_frame(encoder, nullptr) >= 0 && Drain(encoder, out, stream);
  }

 private:
  FilmMix& mix;
  AVCodecContext* encoder;
  AVFormatContext* out;
  AVStream* stream;
  AVFrame* frame = nullptr;
  int64_t total = 0, at = 0;
  bool ok = false;
};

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
    // The quick coder: a third less time than the default search, no audible difference at 128 kbit/s.
    av_opt_set(audio->priv_data, "aac_coder", "fast", 0);
    ok = avcodec_open2(audio, aac, nullptr) >= 0;
  }
  if (ok) {
    outAudio = avformat_new_stream(out, nullptr);
    avcodec_parameters_from_context(outAudio->codecpar, audio);
    outAudio->time_base = audio->time_base;
    ok = avio_open(&out->pb, aPath.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
  }
  if (ok) {
    FilmMix mix(s.tracks);
    AudioTrackWriter sound(mix, audio, out, outAudio, static_cast<int64_t>(seconds * kMixRate));
    // Each picture goes in after the sound that comes before it (half a second ahead).
    AVPacket* packet = av_packet_alloc();
    while (ok && av_read_frame(input, packet) >= 0) {
      if (packet->stream_index == 0) {
        const double at = packet->dts == AV_NOPTS_VALUE ? 0 : static_cast<double>(packet->dts) * av_q2d(inVideo->time_base);
        ok = sound.AudioUntil(at + 0.5) && ok;
        av_packet_rescale_ts(packet, inVideo->time_base, outVideo->time_base);
        packet->stream_index = outVideo->index;
        packet->pos = -1;
        ok = av_interleaved_write_frame(out, packet) >= 0 && ok;
      }
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    ok = sound.Finish() && ok;
    ok = av_write_trailer(out) >= 0 && ok;
  }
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
  const std::string scratch = engine::Files::Join(engine::Application::PersistentDataPath(), "VideoExport");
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
  // The encoder's own choice is a frame thread per core and a half, each holding frames of its own:
  // on a 16-core desktop that was most of the export's memory. Two threads at most and a short
  // look-ahead keep up with the frames the scene draws at a fraction of it.
  s.encoder->thread_count = EncoderThreads();
  if (codec->id == AV_CODEC_ID_MPEG4) s.encoder->bit_rate = 4000000;
  // "superfast" takes a fifth less time than "veryfast" at the same quality factor (the same
  // look of a cartoon stage: SSIM 0.9966 against 0.9967) for a larger file, about 4 Mbit/s at 720p.
  av_opt_set(s.encoder->priv_data, "preset", "superfast", 0);
  av_opt_set(s.encoder->priv_data, "crf", "23", 0);
  av_opt_set(s.encoder->priv_data, "rc-lookahead", kEncoderLookahead, 0);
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
  s.writer = std::make_unique<PictureWriter>(s.encoder, s.video, s.stream);
#else
  (void)aVideoWidth;
  (void)aVideoHeight;
  (void)aFrameRate;
#endif
}

void StoryCreatorIosUtilities::WriteImageToMovieSession() {
#ifdef POMZEE_HAVE_FFMPEG
  State& s = S();
  if (!s.writer) return;
  bool taken = false;
  const bool read = engine::Display::UseFramePixels([&](const uint8_t* aRgba, int aPitch, int aWidth, int aHeight) {
    taken = aWidth > 0 && aHeight > 0 && s.writer->Give(aRgba, aPitch, aWidth, aHeight);
  });
  if (!read || !taken) {
    engine::Log::Warning(std::string(kWho) + "The frame cannot be read; it is left out.");
    return;
  }
  ++s.frames;
#endif
}

void StoryCreatorIosUtilities::WriteFrame(const uint8_t* aRgba, int aWidth, int aHeight) {
#ifdef POMZEE_HAVE_FFMPEG
  State& s = S();
  if (!aRgba || aWidth <= 0 || aHeight <= 0 || !s.writer) return;
  if (s.writer->Give(aRgba, aWidth * 4, aWidth, aHeight)) ++s.frames;
#else
  (void)aRgba;
  (void)aWidth;
  (void)aHeight;
#endif
}

void StoryCreatorIosUtilities::EndSession() {
#ifdef POMZEE_HAVE_FFMPEG
  State& s = S();
  if (!s.encoder || !s.writer) return;
  if (!s.writer->Finish()) engine::Log::Warning(std::string(kWho) + "Some frames could not be encoded.");
  s.videoReady = av_write_trailer(s.video) >= 0 && s.writer->Pictures() > 0;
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
