// pomzee-sounds: makes the app's sound set.
//
//   pomzee-sounds build --out DIR [--scratch DIR] [--fluidsynth PATH --soundfont SF2]
//       Writes button, trash, purchase, reward, countdown_beep, countdown_go, place, open, lid and
//       record_stop (synthesised here) and
//       hub_music (a seamless 16-second loop from the score below: rendered by fluidsynth with the
//       soundfont when given, otherwise by the built-in mallet synth) as 44.1 kHz 16-bit WAV files.
//   pomzee-sounds measure FILE...
//       Prints each file's length, peak and RMS level in dBFS.
//   pomzee-sounds play [--seconds N]
//       Starts the app's audio service in a window (or headless when there is no display), plays the
//       hub music on the "music" channel and reports the level of what the mixer put out.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/init_app.h"
#include "audio/app_audio.h"
#include "audio/audio_manager.h"
#include "audio/background_music.h"
#include "core/app_scenes.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/wav.h"
#include "engine/engine.h"
#include "engine/templates/object_template.h"
#include "engine/scene.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// ---- small synthesis helpers ---------------------------------------------------------------

using Mono = std::vector<float>;

Mono Silence(double aSeconds) { return Mono(static_cast<size_t>(aSeconds * kRate), 0.0f); }

// A percussive envelope: a short linear attack, then an exponential decay with the given time constant.
double Strike(double aT, double aAttack, double aDecay) {
  if (aT < 0) return 0;
  if (aT < aAttack) return aT / aAttack;
  return std::exp(-(aT - aAttack) / aDecay);
}

// A mallet or bell note: a few partials, the higher ones dying faster; added into aOut from aStart.
void AddMallet(Mono& aOut, double aStart, double aHz, double aGain, double aDecay,
               const std::vector<std::pair<double, double>>& aPartials) {
  size_t first = static_cast<size_t>(aStart * kRate);
  size_t length = static_cast<size_t>((aDecay * 7 + 0.01) * kRate);
  for (size_t i = 0; i < length && first + i < aOut.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    double v = 0;
    for (auto [ratio, level] : aPartials) v += level * std::sin(2 * kPi * aHz * ratio * t) * Strike(t, 0.003, aDecay / ratio);
    aOut[first + i] += static_cast<float>(aGain * v);
  }
}

double NoteHz(int aMidi) { return 440.0 * std::pow(2.0, (aMidi - 69) / 12.0); }

void Normalize(Mono& aSound, float aPeak) {
  float peak = 0;
  for (float v : aSound) peak = std::max(peak, std::fabs(v));
  if (peak <= 0) return;
  for (float& v : aSound) v *= aPeak / peak;
}

// A few milliseconds of fade at both ends, so no sound starts or stops with a click.
void Fade(Mono& aSound, double aInSeconds = 0.002, double aOutSeconds = 0.01) {
  size_t in = static_cast<size_t>(aInSeconds * kRate), out = static_cast<size_t>(aOutSeconds * kRate);
  for (size_t i = 0; i < in && i < aSound.size(); ++i) aSound[i] *= static_cast<float>(i) / in;
  for (size_t i = 0; i < out && i < aSound.size(); ++i) aSound[aSound.size() - 1 - i] *= static_cast<float>(i) / out;
}

// ---- the interface sounds ---------------------------------------------------------------------

const std::vector<std::pair<double, double>> kMarimba = {{1, 1.0}, {4, 0.25}, {9.9, 0.06}};
const std::vector<std::pair<double, double>> kBell = {{1, 1.0}, {2.76, 0.35}, {5.4, 0.12}, {8.9, 0.05}};

// A soft rounded "bloop": a sine that falls a fifth in pitch over a few tens of milliseconds.
Mono Button() {
  Mono s = Silence(0.14);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    double hz = 620 + 380 * std::exp(-t / 0.025);
    phase += 2 * kPi * hz / kRate;
    s[i] = static_cast<float>((std::sin(phase) + 0.15 * std::sin(2 * phase)) * Strike(t, 0.002, 0.035));
  }
  Fade(s);
  Normalize(s, 0.8f);
  return s;
}

// A crumpling swish that sweeps down, ending in a soft thump, as paper going into a bin.
Mono Trash() {
  Mono s = Silence(0.45);
  std::mt19937 noise(12345);
  std::uniform_real_distribution<float> white(-1, 1);
  double low = 0, band = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    // A state-variable filter swept from 3 kHz down to 400 Hz.
    double cutoff = 400 + 2600 * std::exp(-t / 0.12);
    double f = 2 * std::sin(kPi * cutoff / kRate);
    double in = white(noise) * (0.6 + 0.4 * std::sin(2 * kPi * 23 * t));
    low += f * band;
    double high = in - low - 0.5 * band;
    band += f * high;
    double swish = band * std::min(1.0, t / 0.02) * std::exp(-t / 0.16);
    double thumpT = t - 0.26;
    double thump = thumpT > 0 ? std::sin(2 * kPi * (150 - 50 * std::min(thumpT / 0.1, 1.0)) * thumpT) * Strike(thumpT, 0.003, 0.04) : 0;
    // Pitched high enough for a phone's speaker, and below the swish so it lands softly.
    s[i] = static_cast<float>(0.7 * swish + 0.12 * thump);
  }
  Fade(s);
  Normalize(s, 0.75f);
  return s;
}

// Two bright bell strikes, a major third apart, as a coin drops into the till.
Mono Purchase() {
  Mono s = Silence(0.9);
  AddMallet(s, 0.0, NoteHz(88), 0.5, 0.12, kBell);  // E6
  AddMallet(s, 0.09, NoteHz(92), 0.6, 0.25, kBell);  // G#6
  AddMallet(s, 0.09, NoteHz(95), 0.25, 0.25, kBell);  // B6
  Fade(s);
  Normalize(s, 0.75f);
  return s;
}

// A rising C major arpeggio on marimba with a little sparkle on top.
Mono Reward() {
  Mono s = Silence(1.3);
  const int notes[] = {72, 76, 79, 84};
  for (int i = 0; i < 4; ++i) AddMallet(s, i * 0.1, NoteHz(notes[i]), 0.45, i == 3 ? 0.35 : 0.18, kMarimba);
  AddMallet(s, 0.3, NoteHz(88), 0.12, 0.3, kBell);
  AddMallet(s, 0.42, NoteHz(91), 0.1, 0.3, kBell);
  AddMallet(s, 0.54, NoteHz(96), 0.08, 0.35, kBell);
  Fade(s);
  Normalize(s, 0.8f);
  return s;
}

// A gentle beep: a rounded square-ish tone with a soft start and end.
Mono Beep(double aHz, double aSeconds) {
  Mono s = Silence(aSeconds + 0.05);
  for (size_t i = 0; i < s.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    double body = std::sin(2 * kPi * aHz * t) + 0.2 * std::sin(2 * kPi * 3 * aHz * t) + 0.08 * std::sin(2 * kPi * 5 * aHz * t);
    double env = std::min(1.0, t / 0.008) * (t < aSeconds ? 1.0 : std::exp(-(t - aSeconds) / 0.012)) * (1 - 0.3 * t / aSeconds);
    s[i] = static_cast<float>(body * std::max(env, 0.0));
  }
  Fade(s);
  // A held tone sounds louder than a struck one of the same peak, so the beeps sit lower.
  Normalize(s, 0.5f);
  return s;
}

// A bubbly "pop" that rises, as a piece springs onto the stage.
Mono Place() {
  Mono s = Silence(0.18);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    double hz = 420 + 520 * (1 - std::exp(-t / 0.04));
    phase += 2 * kPi * hz / kRate;
    s[i] = static_cast<float>((std::sin(phase) + 0.2 * std::sin(3 * phase)) * Strike(t, 0.003, 0.05));
  }
  Fade(s);
  Normalize(s, 0.8f);
  return s;
}

// Three quick rising marimba notes, as a drawer of toys slides open.
Mono Open() {
  Mono s = Silence(0.5);
  const int notes[] = {67, 71, 74};
  for (int i = 0; i < 3; ++i) AddMallet(s, i * 0.05, NoteHz(notes[i]), 0.5, 0.09, kMarimba);
  Fade(s);
  Normalize(s, 0.7f);
  return s;
}

// A light metallic tick and a short creak upwards: the bin's lid lifting.
Mono Lid() {
  Mono s = Silence(0.22);
  AddMallet(s, 0.0, NoteHz(96), 0.4, 0.03, kBell);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    double hz = 300 + 500 * t / 0.22;
    phase += 2 * kPi * hz / kRate;
    s[i] += static_cast<float>(0.25 * std::sin(phase) * std::sin(kPi * t / 0.22));
  }
  Fade(s);
  Normalize(s, 0.6f);
  return s;
}

// Two falling bell notes, as a camera winding down: "that's a wrap".
Mono RecordStop() {
  Mono s = Silence(0.8);
  AddMallet(s, 0.0, NoteHz(84), 0.6, 0.18, kBell);   // C6
  AddMallet(s, 0.14, NoteHz(79), 0.6, 0.3, kBell);   // G5
  Fade(s);
  Normalize(s, 0.75f);
  return s;
}

// ---- the hub music ----------------------------------------------------------------------------

constexpr double kBeatsPerMinute = 120;
constexpr int kBars = 8;
constexpr double kLoopBeats = kBars * 4;
constexpr double kLoopSeconds = kLoopBeats * 60 / kBeatsPerMinute;

struct Note {
  double beat, beats;
  int pitch, velocity, channel;
};

// Channel 0 marimba melody, 1 acoustic bass, 2 nylon guitar off-beat chords, 3 string pad, 9 drums.
std::vector<Note> Score() {
  std::vector<Note> notes;
  // Melody: [start beat within the bar, length, pitch] per bar.
  const std::vector<std::vector<std::array<double, 3>>> melody = {
      {{0, 1, 76}, {1, 1, 79}, {2, 1, 84}, {3, 1, 79}},
      {{0, 1, 81}, {1, 0.5, 84}, {1.5, 0.5, 83}, {2, 2, 81}},
      {{0, 1, 77}, {1, 1, 81}, {2, 1, 84}, {3, 0.5, 81}, {3.5, 0.5, 79}},
      {{0, 1.5, 79}, {1.5, 0.5, 77}, {2, 1, 76}, {3, 1, 74}},
      {{0, 0.5, 76}, {0.5, 0.5, 79}, {1, 1, 84}, {2, 1, 88}, {3, 1, 86}},
      {{0, 1, 84}, {1, 1, 81}, {2, 1, 76}, {3, 1, 81}},
      {{0, 0.5, 77}, {0.5, 0.5, 81}, {1, 0.5, 84}, {1.5, 0.5, 81}, {2, 1, 86}, {3, 1, 84}},
      {{0, 1, 83}, {1, 1, 86}, {2, 2, 79}},
  };
  const int roots[kBars] = {48, 45, 41, 43, 48, 45, 41, 43};
  const std::vector<std::vector<int>> chords = {{60, 64, 67}, {57, 60, 64}, {57, 60, 65}, {55, 59, 62},
                                                {60, 64, 67}, {57, 60, 64}, {57, 60, 65}, {59, 62, 67}};
  for (int bar = 0; bar < kBars; ++bar) {
    double at = bar * 4.0;
    for (auto& n : melody[bar]) notes.push_back({at + n[0], n[1] * 0.9, static_cast<int>(n[2]), 92, 0});
    int root = roots[bar];
    notes.push_back({at + 0, 0.9, root, 88, 1});
    notes.push_back({at + 1, 0.9, root + 7, 76, 1});
    notes.push_back({at + 2, 0.9, root, 84, 1});
    notes.push_back({at + 3, 0.45, root + 7, 76, 1});
    notes.push_back({at + 3.5, 0.45, root + 12, 70, 1});
    for (double off : {0.5, 1.5, 2.5, 3.5})
      for (int pitch : chords[bar]) notes.push_back({at + off, 0.4, pitch, 52, 2});
    // A soft string chord under the whole bar, so the short mallet notes do not leave gaps.
    for (int pitch : chords[bar]) notes.push_back({at, 3.95, pitch - 12, 44, 3});
    for (int eighth = 0; eighth < 8; ++eighth) notes.push_back({at + eighth * 0.5, 0.25, 42, eighth % 2 ? 28 : 40, 9});
    notes.push_back({at + 0, 0.25, 36, 72, 9});
    notes.push_back({at + 2, 0.25, 36, 66, 9});
    notes.push_back({at + 1, 0.25, 37, 50, 9});
    notes.push_back({at + 3, 0.25, 37, 50, 9});
  }
  return notes;
}

void PutVarLen(std::vector<uint8_t>& aOut, uint32_t aValue) {
  uint8_t bytes[5];
  int n = 0;
  bytes[n++] = aValue & 0x7F;
  while (aValue >>= 7) bytes[n++] = static_cast<uint8_t>((aValue & 0x7F) | 0x80);
  while (n) aOut.push_back(bytes[--n]);
}

// A type-0 MIDI file of the score played aRepeats times.
std::vector<uint8_t> ScoreToMidi(const std::vector<Note>& aNotes, int aRepeats) {
  constexpr int kTicks = 480;
  std::multimap<uint32_t, std::vector<uint8_t>> events;
  // Note-offs sort before note-ons at the same tick.
  auto add = [&](uint32_t aTick, std::vector<uint8_t> aEvent) { events.emplace(aTick * 2 + ((aEvent[0] & 0xF0) == 0x90 ? 1 : 0), aEvent); };
  const uint8_t programs[][2] = {{0, 12}, {1, 32}, {2, 24}, {3, 49}};
  for (auto [channel, program] : programs) add(0, {static_cast<uint8_t>(0xC0 | channel), program});
  add(0, {0xB2, 7, 90});  // the guitar a little back
  for (int r = 0; r < aRepeats; ++r)
    for (const Note& n : aNotes) {
      uint32_t on = static_cast<uint32_t>(std::lround((n.beat + r * kLoopBeats) * kTicks));
      uint32_t off = on + static_cast<uint32_t>(std::lround(n.beats * kTicks));
      uint8_t ch = static_cast<uint8_t>(n.channel);
      add(on, {static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(n.pitch), static_cast<uint8_t>(n.velocity)});
      add(off, {static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(n.pitch), 0});
    }
  std::vector<uint8_t> track;
  uint32_t tempo = static_cast<uint32_t>(60000000 / kBeatsPerMinute);
  track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03, static_cast<uint8_t>(tempo >> 16), static_cast<uint8_t>(tempo >> 8),
                             static_cast<uint8_t>(tempo)});
  uint32_t last = 0;
  for (auto& [key, event] : events) {
    uint32_t tick = key / 2;
    PutVarLen(track, tick - last);
    last = tick;
    track.insert(track.end(), event.begin(), event.end());
  }
  // Two seconds of room for the last notes to ring out.
  PutVarLen(track, 4 * kTicks);
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, kTicks >> 8, kTicks & 0xFF, 'M', 'T', 'r', 'k'};
  uint32_t size = static_cast<uint32_t>(track.size());
  for (int shift : {24, 16, 8, 0}) file.push_back(static_cast<uint8_t>(size >> shift));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

// 16-bit PCM WAV (as fluidsynth writes it) to interleaved floats; false when it is not one.
bool ReadWav16(const std::string& aPath, std::vector<float>& aSamples, int& aChannels, int& aRate) {
  std::ifstream in(aPath, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24; };
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); };
  if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF") return false;
  int bits = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    std::string id(bytes.begin() + at, bytes.begin() + at + 4);
    size_t size = u32(at + 4), body = at + 8;
    if (body + size > bytes.size()) size = bytes.size() - body;
    if (id == "fmt " && size >= 16) {
      aChannels = u16(body + 2);
      aRate = static_cast<int>(u32(body + 4));
      bits = u16(body + 14);
    } else if (id == "data" && bits == 16) {
      aSamples.resize(size / 2);
      for (size_t i = 0; i < aSamples.size(); ++i) aSamples[i] = static_cast<int16_t>(u16(body + 2 * i)) / 32768.0f;
      return aChannels > 0;
    }
    at = body + size + (size & 1);
  }
  return false;
}

bool Run(const std::vector<std::string>& aArgs) {
  std::vector<char*> argv;
  for (auto& a : aArgs) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The loop rendered by fluidsynth: three passes, of which the middle one is kept, so the reverb and
// ringing notes that cross the loop point are in the file and it loops without a seam.
bool RenderWithFluidsynth(const std::string& aFluidsynth, const std::string& aSoundFont, const fs::path& aScratch,
                          std::vector<float>& aStereo) {
  fs::create_directories(aScratch);
  fs::path midi = aScratch / "hub_music.mid", wav = aScratch / "hub_music_render.wav";
  auto bytes = ScoreToMidi(Score(), 3);
  std::ofstream(midi, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!Run({aFluidsynth, "-q", "-ni", "-g", "0.6", "-r", std::to_string(kRate), "-F", wav.string(), aSoundFont, midi.string()})) {
    std::fprintf(stderr, "pomzee-sounds: fluidsynth failed; using the built-in synth\n");
    return false;
  }
  std::vector<float> all;
  int channels = 0, rate = 0;
  if (!ReadWav16(wav.string(), all, channels, rate) || channels != 2 || rate != kRate) {
    std::fprintf(stderr, "pomzee-sounds: fluidsynth's output is not 44.1 kHz stereo; using the built-in synth\n");
    return false;
  }
  size_t loop = static_cast<size_t>(std::lround(kLoopSeconds * kRate));
  if (all.size() < 4 * loop) return false;
  aStereo.assign(all.begin() + 2 * loop, all.begin() + 4 * loop);
  return true;
}

// The same score on simple synthesised voices, the tails wrapped round so the loop has no seam.
void RenderBuiltIn(std::vector<float>& aStereo) {
  size_t loop = static_cast<size_t>(std::lround(kLoopSeconds * kRate));
  Mono left(loop, 0), right(loop, 0);
  std::mt19937 noise(7);
  std::uniform_real_distribution<float> white(-1, 1);
  for (const Note& n : Score()) {
    double start = n.beat * 60 / kBeatsPerMinute;
    double gain = n.velocity / 127.0;
    double pan = n.channel == 0 ? 0.45 : n.channel == 2 ? 0.65 : 0.5;
    size_t first = static_cast<size_t>(start * kRate);
    size_t length = static_cast<size_t>((n.channel == 3 ? 4.0 : 1.5) * kRate);
    for (size_t i = 0; i < length; ++i) {
      double t = static_cast<double>(i) / kRate;
      double v = 0;
      if (n.channel == 9) {
        if (n.pitch == 36) v = std::sin(2 * kPi * (60 + 60 * std::exp(-t / 0.03)) * t) * Strike(t, 0.002, 0.08);
        else v = white(noise) * Strike(t, 0.001, n.pitch == 42 ? 0.015 : 0.04) * 0.4;
      } else {
        double hz = NoteHz(n.pitch);
        double decay = n.channel == 1 ? 0.35 : n.channel == 2 ? 0.15 : n.channel == 3 ? 1.2 : 0.3;
        for (auto [ratio, level] : kMarimba) v += level * std::sin(2 * kPi * hz * ratio * t) * Strike(t, 0.003, decay / ratio);
        if (n.channel == 2 || n.channel == 3) v *= 0.5;
      }
      // The last 50 ms fade out, so a voice cut short does not click.
      v *= std::min(1.0, static_cast<double>(length - i) / (0.05 * kRate));
      size_t at = (first + i) % loop;
      left[at] += static_cast<float>(gain * v * (1 - pan) * 0.5);
      right[at] += static_cast<float>(gain * v * pan * 0.5);
    }
  }
  aStereo.resize(loop * 2);
  for (size_t i = 0; i < loop; ++i) {
    aStereo[2 * i] = left[i];
    aStereo[2 * i + 1] = right[i];
  }
}

bool WriteClip(const fs::path& aPath, const std::vector<float>& aSamples, int aChannels) {
  auto clip = engine::AudioClip::Create(aPath.stem().string(), static_cast<int>(aSamples.size() / aChannels), aChannels, kRate);
  if (!clip) return false;
  std::copy(aSamples.begin(), aSamples.end(), clip->data());
  if (!engine::Wav::Write(aPath.string(), *clip)) return false;
  return true;
}

struct Levels {
  double seconds = 0, peakDb = -200, rmsDb = -200;
};

Levels Measure(const std::vector<float>& aSamples, int aChannels, int aRate) {
  Levels l;
  double sum = 0;
  float peak = 0;
  for (float v : aSamples) {
    sum += double(v) * v;
    peak = std::max(peak, std::fabs(v));
  }
  l.seconds = aSamples.size() / double(aChannels) / aRate;
  if (peak > 0) l.peakDb = 20 * std::log10(peak);
  if (sum > 0) l.rmsDb = 10 * std::log10(sum / aSamples.size());
  return l;
}

int Build(const std::map<std::string, std::string>& aOptions) {
  auto option = [&](const char* aName) {
    auto it = aOptions.find(aName);
    return it == aOptions.end() ? std::string() : it->second;
  };
  fs::path out = option("--out");
  if (out.empty()) {
    std::fprintf(stderr, "pomzee-sounds build: --out DIR is needed\n");
    return 2;
  }
  fs::path scratch = option("--scratch").empty() ? out / ".scratch" : fs::path(option("--scratch"));
  fs::create_directories(out);
  const std::vector<std::pair<const char*, Mono>> effects = {
      {"button", Button()},     {"trash", Trash()},
      {"purchase", Purchase()}, {"reward", Reward()},
      {"countdown_beep", Beep(660, 0.16)}, {"countdown_go", Beep(990, 0.42)},
      {"place", Place()},       {"open", Open()},
      {"lid", Lid()},           {"record_stop", RecordStop()},
  };
  bool ok = true;
  for (auto& [name, sound] : effects) ok &= WriteClip(out / (std::string(name) + ".wav"), sound, 1);

  std::vector<float> music;
  bool rendered = !option("--fluidsynth").empty() && !option("--soundfont").empty() &&
                  RenderWithFluidsynth(option("--fluidsynth"), option("--soundfont"), scratch, music);
  if (!rendered) RenderBuiltIn(music);
  // As loud as the movie maker's tunes play (about -18 dBFS RMS), so moving between screens does
  // not jump in level.
  Normalize(music, 0.9f);
  ok &= WriteClip(out / "hub_music.wav", music, 2);
  std::printf("pomzee-sounds: wrote %zu sounds to %s (music: %s)\n", effects.size() + 1, out.string().c_str(),
              rendered ? "fluidsynth" : "built-in synth");
  return ok ? 0 : 1;
}

int MeasureFiles(const std::vector<std::string>& aFiles) {
  int status = 0;
  for (auto& file : aFiles) {
    std::vector<float> samples;
    int channels = 0, rate = 0;
    if (!ReadWav16(file, samples, channels, rate)) {
      std::fprintf(stderr, "%s: not a 16-bit WAV\n", file.c_str());
      status = 1;
      continue;
    }
    Levels l = Measure(samples, channels, rate);
    std::printf("%-40s %6.3f s  %d ch  peak %6.1f dBFS  rms %6.1f dBFS\n", fs::path(file).filename().string().c_str(),
                l.seconds, channels, l.peakDb, l.rmsDb);
  }
  return status;
}

// The hub music through the real service, mixer and (when there is one) sound device.
int Play(double aSeconds) {
  engine::EngineConfig config;
  config.headless = !engine::HasDisplay();
  config.audioDevice = !config.headless;
  config.dataPath = (fs::temp_directory_path() / "pomzee-sounds-play").string();
  if (!engine::Engine::Init(config)) return 1;
  InitApp();
  engine::SceneManager::RegisterScene("SoundCheck", [] {
    CreateServiceObjects();
    engine::GameObject::Create("BackgroundMusic")->AddComponent<BackgroundMusic>()->musicKey = AppSounds::kTitleMusic;
  });
  engine::SceneManager::LoadScene("SoundCheck");
  for (int i = 0; i < 2; ++i) engine::Engine::Frame();
  auto* manager = AudioManager::Instance();
  bool playing = manager && manager->IsChannelPlaying(AudioManager::kMusicChannel);
  engine::AudioMixer::StartRecordingOutput();
  for (int i = 0; i < static_cast<int>(aSeconds * 60); ++i)
    if (!engine::Engine::Frame()) break;
  auto heard = engine::AudioMixer::TakeRecordedOutput();
  Levels l = Measure(heard, engine::AudioMixer::kChannels, engine::AudioMixer::OutputFrequency());
  std::printf("device: %s, music channel playing: %s, mixed %.2f s, peak %.1f dBFS, rms %.1f dBFS, underruns %lld\n",
              engine::AudioMixer::HasDevice() ? "yes" : "no", playing ? "yes" : "no", l.seconds, l.peakDb, l.rmsDb,
              static_cast<long long>(engine::AudioMixer::UnderrunCount()));
  engine::Engine::Shutdown();
  return playing && l.rmsDb > -40 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fprintf(stderr, "usage: pomzee-sounds build --out DIR [--scratch DIR] [--fluidsynth PATH --soundfont SF2]\n"
                         "       pomzee-sounds measure FILE...\n       pomzee-sounds play [--seconds N]\n");
    return 2;
  }
  std::string command = args[0];
  if (command == "measure") return MeasureFiles({args.begin() + 1, args.end()});
  std::map<std::string, std::string> options;
  for (size_t i = 1; i + 1 < args.size(); i += 2) options[args[i]] = args[i + 1];
  if (command == "build") return Build(options);
  if (command == "play") return Play(options.count("--seconds") ? std::stod(options["--seconds"]) : 5.0);
  std::fprintf(stderr, "pomzee-sounds: unknown command %s\n", command.c_str());
  return 2;
}
