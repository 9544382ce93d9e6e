/*
 * Turns a plain-text score into a MIDI file in memory, has the external fluidsynth program render
 * it, and reworks the resulting 16-bit WAV. Score lines are gathered per track, repeat groups are
 * flattened into tokens, tokens become events at absolute ticks, and those become delta-timed MIDI
 * chunks. Rendering passes through two scratch files, then levels and trims the audio. Loop
 * fitting is a separate step that takes seconds, whereas the score's timing is reported as tempo
 * and beats, so the caller converts between them. Rejected input yields an empty optional.
 */
#include "score.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

extern char** environ;

namespace builder {
namespace {

constexpr int kTicksPerBeat = 480;

// Ticks are absolute from the start of the track; they become deltas only when the chunk is
// written, after sorting.
struct NoteEvent {
  int tick;
  int order;  // note-offs before note-ons at the same tick
  uint8_t status, data1, data2;
};

// Body collects the note lines that follow the track line. Channel and program are masked to 4 and
// 7 bits when the events are written.
struct Track {
  int program = 0;
  int channel = 0;
  int velocity = 90;
  std::string body;
};

// MIDI variable-length number: seven bits per byte, high bit set on all but the last. The low
// group is produced first, so the bytes are buffered and emitted in reverse: 480 becomes 0x83
// 0x60. Five bytes are enough for 32 bits, and zero still writes one byte.
void PutVarLen(std::vector<uint8_t>& aOut, uint32_t aValue) {
  uint8_t bytes[5];
  int n = 0;
  bytes[n++] = aValue & 0x7F;
  while (aValue >>= 7) bytes[n++] = static_cast<uint8_t>((aValue & 0x7F) | 0x80);
  while (n > 0) aOut.push_back(bytes[--n]);
}

// Big-endian, as MIDI chunk lengths need; the WAV helpers below use the opposite order.
void Put32(std::vector<uint8_t>& aOut, uint32_t aValue) {
  for (int s = 24; s >= 0; s -= 8) aOut.push_back(static_cast<uint8_t>(aValue >> s));
}

// Accepts a MIDI number or a letter, optional # or b, and an octave. Results outside 0 to 127 give
// nullopt.
std::optional<int> ParsePitch(const std::string& aToken) {
  if (aToken.empty()) return std::nullopt;
  if (std::isdigit(static_cast<unsigned char>(aToken[0]))) {
    int n = std::stoi(aToken);
    return n >= 0 && n < 128 ? std::optional<int>(n) : std::nullopt;
  }
  static const std::map<char, int> base{{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}};
  // Letters match in either case. Only the second character can be a flat sign, so "bb3" is B flat
  // in octave 3, pitch 58.
  auto it = base.find(static_cast<char>(std::toupper(static_cast<unsigned char>(aToken[0]))));
  if (it == base.end()) return std::nullopt;
  int pitch = it->second;
  size_t i = 1;
  if (i < aToken.size() && aToken[i] == '#') pitch += 1, ++i;
  else if (i < aToken.size() && aToken[i] == 'b') pitch -= 1, ++i;
  // The octave is mandatory: "C" or "C#" alone is rejected.
  if (i >= aToken.size()) return std::nullopt;
  int octave = std::stoi(aToken.substr(i));
  // Octaves start at -1, hence the added one: C-1 is 0, C4 is 5 * 12 = 60 and G9 is 127.
  int n = (octave + 1) * 12 + pitch;
  return n >= 0 && n < 128 ? std::optional<int>(n) : std::nullopt;
}

// Expands "[ ... ]xN" groups ("]xN" or "] xN"); aTimes receives a nested group's count.
bool Expand(std::istringstream& aIn, std::vector<std::string>& aOut, bool aNested, int* aTimes = nullptr) {
  std::string token;
  while (aIn >> token) {
    // The bracket must stand as its own word to open a group.
    if (token == "[") {
      std::vector<std::string> group;
      int times = 1;
      // The nested call consumes the stream through the closing bracket and its count, so inner
      // groups are already expanded when the outer one is copied: "[ C4 [ D4 ]x2 ]x3" yields nine
      // tokens.
      if (!Expand(aIn, group, true, &times)) return false;
      for (int k = 0; k < times; ++k) aOut.insert(aOut.end(), group.begin(), group.end());
      continue;
    }
    if (token[0] == ']') {
      if (!aNested) return false;
      std::string count = token.substr(1);
      if (count.empty() && !(aIn >> count)) return false;
      if (count.size() < 2 || count[0] != 'x') return false;
      *aTimes = std::atoi(count.c_str() + 1);
      return *aTimes > 0;
    }
    aOut.push_back(token);
  }
  // Running out of words is the normal end at the top level, but inside a group it means the
  // bracket was never closed.
  return !aNested;
}

}  // namespace

// Works in passes: lines into tracks, tokens into events, events into chunks. Writing has to wait
// until all tracks are read, because each chunk ends at a tick derived from the longest track.
// aTiming may be null and is filled only once the whole score has been accepted.
std::optional<std::vector<uint8_t>> ScoreToMidi(const std::string& aScoreText, const std::string& aWhat,
                                                ScoreTiming* aTiming) {
  int tempo = 120;
  std::vector<Track> tracks;
  std::istringstream lines(aScoreText);
  std::string line;
  int lineNumber = 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    // A # opens a comment only at the line start or after whitespace, so the sharp in "C#4"
    // survives.
    if (auto hash = line.find('#'); hash != std::string::npos && (hash == 0 || std::isspace(static_cast<unsigned char>(line[hash - 1]))))
      line = line.substr(0, hash);
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "tempo") {
      // A single tempo holds for the whole piece; a later tempo line replaces an earlier one,
      // wherever it stands.
      words >> tempo;
      if (tempo < 20 || tempo > 400) {
        std::fprintf(stderr, "content-builder: %s:%d: tempo out of range\n", aWhat.c_str(), lineNumber);
        return std::nullopt;
      }
    } else if (first == "track") {
      Track t;
      std::string key;
      std::string name;
      // The name is read just to step past it. Key and number pairs follow; an unknown key is
      // skipped along with its number.
      words >> name;
      while (words >> key) {
        int value = 0;
        if (!(words >> value)) break;
        if (key == "program") t.program = value;
        else if (key == "channel") t.channel = value;
        else if (key == "velocity") t.velocity = value;
      }
      tracks.push_back(t);
    } else {
      if (tracks.empty()) {
        std::fprintf(stderr, "content-builder: %s:%d: notes before the first track line\n", aWhat.c_str(), lineNumber);
        return std::nullopt;
      }
      // The newline keeps words of adjacent lines apart, and joining the lines lets a group span
      // several of them.
      tracks.back().body += line + "\n";
    }
  }
  if (tracks.empty()) {
    std::fprintf(stderr, "content-builder: %s has no tracks\n", aWhat.c_str());
    return std::nullopt;
  }

  std::vector<std::vector<uint8_t>> chunks;
  int lastTick = 0;
  std::vector<std::vector<NoteEvent>> trackEvents;
  for (auto& t : tracks) {
    std::istringstream in(t.body);
    std::vector<std::string> tokens;
    if (!Expand(in, tokens, false)) {
      std::fprintf(stderr, "content-builder: %s: unbalanced [ ] group\n", aWhat.c_str());
      return std::nullopt;
    }
    std::vector<NoteEvent> events;
    int tick = 0;
    for (auto& token : tokens) {
      std::string notes = token;
      double beats = 1;
      if (auto colon = token.find(':'); colon != std::string::npos) {
        notes = token.substr(0, colon);
        beats = std::atof(token.c_str() + colon + 1);
      }
      // Without a colon a token lasts one beat, 480 ticks; "C4:0.5" lasts 240. Text that atof
      // cannot read counts as 0 and is refused below.
      int length = static_cast<int>(std::lround(beats * kTicksPerBeat));
      if (length <= 0) {
        std::fprintf(stderr, "content-builder: %s: bad length in %s\n", aWhat.c_str(), token.c_str());
        return std::nullopt;
      }
      // A rest adds no events but still advances the tick.
      if (notes != "R") {
        std::istringstream chord(notes);
        std::string pitchText;
        // Notes joined by + share one start and length, as in "C4+E4+G4:2".
        while (std::getline(chord, pitchText, '+')) {
          auto pitch = ParsePitch(pitchText);
          if (!pitch) {
            std::fprintf(stderr, "content-builder: %s: bad note %s\n", aWhat.c_str(), token.c_str());
            return std::nullopt;
          }
          uint8_t ch = static_cast<uint8_t>(t.channel & 15);
          // Sounds for nine tenths of the length, 432 of 480 ticks, leaving a gap before the next
          // note. The minimum of 1 keeps the note-off after its note-on when a one-tick length
          // would round down to 0.
          int held = std::max(1, length * 9 / 10);
          events.push_back({tick, 1, static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(*pitch), static_cast<uint8_t>(t.velocity)});
          events.push_back({tick + held, 0, static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(*pitch), 0});
        }
      }
      tick += length;
    }
    lastTick = std::max(lastTick, tick);
    trackEvents.push_back(std::move(events));
  }

  auto chunkOf = [](const std::vector<uint8_t>& aBody) {
    std::vector<uint8_t> chunk{'M', 'T', 'r', 'k'};
    Put32(chunk, static_cast<uint32_t>(aBody.size()));
    chunk.insert(chunk.end(), aBody.begin(), aBody.end());
    return chunk;
  };
  // Reports the musical length, without the extra beat added below.
  if (aTiming) *aTiming = {tempo, static_cast<double>(lastTick) / kTicksPerBeat};
  // Room for the last notes to ring out before the renderer stops.
  int endTick = lastTick + kTicksPerBeat;
  {
    std::vector<uint8_t> body;
    // Microseconds per beat, stored in three bytes: 120 gives 500000. The accepted tempo range
    // rules out division by zero, and its slowest value, 20, gives 3000000, which still fits.
    uint32_t usPerBeat = 60000000u / static_cast<uint32_t>(tempo);
    PutVarLen(body, 0);
    body.insert(body.end(), {0xFF, 0x51, 0x03, static_cast<uint8_t>(usPerBeat >> 16), static_cast<uint8_t>(usPerBeat >> 8),
                             static_cast<uint8_t>(usPerBeat)});
    PutVarLen(body, static_cast<uint32_t>(endTick));
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    chunks.push_back(chunkOf(body));
  }
  for (size_t i = 0; i < tracks.size(); ++i) {
    auto& events = trackEvents[i];
    // Each note-off was stored right after its note-on, so chords leave ticks out of order, and
    // the deltas below must not be negative. Putting offs first at equal ticks keeps a one-tick
    // note from cutting off a repeat of its own pitch.
    std::stable_sort(events.begin(), events.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });
    std::vector<uint8_t> body;
    uint8_t ch = static_cast<uint8_t>(tracks[i].channel & 15);
    PutVarLen(body, 0);
    body.insert(body.end(), {static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(tracks[i].program & 127)});
    int at = 0;
    for (auto& e : events) {
      PutVarLen(body, static_cast<uint32_t>(e.tick - at));
      at = e.tick;
      body.insert(body.end(), {e.status, e.data1, e.data2});
    }
    // All tracks end on the same tick, whatever their own length.
    PutVarLen(body, static_cast<uint32_t>(std::max(0, endTick - at)));
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    chunks.push_back(chunkOf(body));
  }
  // Header of six data bytes, format 1 (simultaneous tracks). The chunk count includes the tempo
  // chunk, so a two-track score writes 3.
  std::vector<uint8_t> midi{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  midi.push_back(static_cast<uint8_t>(chunks.size() >> 8));
  midi.push_back(static_cast<uint8_t>(chunks.size()));
  midi.push_back(static_cast<uint8_t>(kTicksPerBeat >> 8));
  midi.push_back(static_cast<uint8_t>(kTicksPerBeat & 0xFF));
  for (auto& c : chunks) midi.insert(midi.end(), c.begin(), c.end());
  return midi;
}

namespace {

// Little-endian; the caller must ensure four bytes exist at aAt. The top byte is widened to
// unsigned first, so the shift by 24 cannot run into the sign bit of an int.
uint32_t Read32(const std::vector<uint8_t>& aBytes, size_t aAt) {
  return aBytes[aAt] | (aBytes[aAt + 1] << 8) | (aBytes[aAt + 2] << 16) | (static_cast<uint32_t>(aBytes[aAt + 3]) << 24);
}

// Expects interleaved samples and prefixes the 44-byte PCM header.
std::vector<uint8_t> WavOf(const std::vector<int16_t>& aSamples, int aChannels, int aRateHz) {
  uint32_t dataBytes = static_cast<uint32_t>(aSamples.size() * 2);
  std::vector<uint8_t> wav;
  auto put16 = [&](uint16_t v) { wav.push_back(v & 0xFF), wav.push_back(v >> 8); };
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto putTag = [&](const char* t) { for (; *t; ++t) wav.push_back(static_cast<uint8_t>(*t)); };
  putTag("RIFF");
  // The RIFF size leaves out its own eight-byte header: 4 for WAVE, 24 for the format chunk and 8
  // for the data header make 36.
  put32(36 + dataBytes);
  putTag("WAVEfmt ");
  put32(16);
  put16(1);
  put16(static_cast<uint16_t>(aChannels));
  put32(static_cast<uint32_t>(aRateHz));
  put32(static_cast<uint32_t>(aRateHz * aChannels * 2));
  put16(static_cast<uint16_t>(aChannels * 2));
  put16(16);
  putTag("data");
  put32(dataBytes);
  for (int16_t v : aSamples) put16(static_cast<uint16_t>(v));
  return wav;
}

// Samples are interleaved: one frame is as many consecutive values as there are channels.
struct Wav16 {
  int channels = 0, rate = 0;
  std::vector<int16_t> samples;
};

// The samples of a 16-bit PCM WAV; none for anything else.
std::optional<Wav16> ReadWav16(const std::vector<uint8_t>& aWav) {
  if (aWav.size() < 12 || std::memcmp(aWav.data(), "RIFF", 4) != 0 || std::memcmp(aWav.data() + 8, "WAVE", 4) != 0) return std::nullopt;
  int channels = 0, rate = 0, bits = 0;
  size_t dataAt = 0, dataSize = 0;
  // Walks the chunks and stops at the data chunk, so the format chunk has to come before it.
  for (size_t at = 12; at + 8 <= aWav.size();) {
    uint32_t size = Read32(aWav, at + 4);
    if (std::memcmp(aWav.data() + at, "fmt ", 4) == 0 && at + 24 <= aWav.size()) {
      channels = aWav[at + 10] | (aWav[at + 11] << 8);
      rate = static_cast<int>(Read32(aWav, at + 12));
      bits = aWav[at + 22] | (aWav[at + 23] << 8);
    } else if (std::memcmp(aWav.data() + at, "data", 4) == 0) {
      dataAt = at + 8;
      // A declared size beyond the end of the file is cut to the bytes present.
      dataSize = std::min<size_t>(size, aWav.size() - dataAt);
      break;
    }
    // Chunks are padded to even length: one of size 5 advances by 14.
    at += 8 + size + (size & 1);
  }
  if (bits != 16 || channels < 1 || rate <= 0 || dataAt == 0) return std::nullopt;
  Wav16 out{channels, rate, std::vector<int16_t>(dataSize / 2)};
  std::memcpy(out.samples.data(), aWav.data() + dataAt, out.samples.size() * 2);
  return out;
}

// Brings every clip to the same loudness (peak at 80% of full scale) and cuts the silent tail the
// synthesizer leaves, so a doll's sound and the music sit well together on one channel.
std::optional<std::vector<uint8_t>> Normalise(const std::vector<uint8_t>& aWav) {
  auto wav = ReadWav16(aWav);
  if (!wav) return std::nullopt;
  const int channels = wav->channels, rate = wav->rate;
  std::vector<int16_t>& samples = wav->samples;
  // Starting at 1 avoids dividing by zero on a silent clip.
  int peak = 1;
  for (int16_t v : samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
  // Amplification stops at four times, so a clip peaking below about 6553 stays quieter than the
  // 80% target.
  double gain = std::min(4.0, 0.8 * 32767.0 / peak);
  size_t last = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    int v = static_cast<int>(std::lround(samples[i] * gain));
    samples[i] = static_cast<int16_t>(std::clamp(v, -32767, 32767));
    // Audibility is judged after the gain, on any channel.
    if (std::abs(v) > 40) last = i;
  }
  // Keeps whole frames up to the last audible one plus a tenth of a second, 4410 frames at 44100
  // Hz, or the whole clip if it ends sooner.
  size_t keep = std::min(samples.size(), (last / channels + 1 + static_cast<size_t>(rate / 10)) * channels);
  // A short fade over the kept tail avoids a click where the cut falls.
  size_t fade = std::min(keep / channels, static_cast<size_t>(rate / 10));
  for (size_t f = 0; f < fade; ++f)
    for (int c = 0; c < channels; ++c) {
      // Counts back from the end: f = 0 is the final frame and is scaled to zero, with earlier
      // frames progressively louder.
      size_t i = keep - (f + 1) * channels + c;
      samples[i] = static_cast<int16_t>(samples[i] * (static_cast<double>(f) / fade));
    }
  samples.resize(keep);
  return WavOf(samples, channels, rate);
}

}  // namespace

// Both scratch files are named from aStem and stay behind afterwards, so renders running at the
// same time in one directory need different stems.
std::optional<std::vector<uint8_t>> RenderMidi(const std::vector<uint8_t>& aMidi, const std::string& aSoundFont,
                                               const std::string& aScratchDirectory, const std::string& aStem) {
  std::string midPath = aScratchDirectory + "/" + aStem + ".mid";
  std::string wavPath = aScratchDirectory + "/" + aStem + ".wav";
  {
    // The enclosing block closes the stream, which flushes the file before the child process opens
    // it.
    std::ofstream out(midPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(aMidi.data()), static_cast<std::streamsize>(aMidi.size()));
    if (!out) return std::nullopt;
  }
  // Removes an earlier rendering so it cannot be mistaken for this run's output.
  std::remove(wavPath.c_str());
  // Arguments go straight to the program, never through a shell.
  std::vector<std::string> args{"fluidsynth", "-ni", "-q", "-g", "0.8", "-F", wavPath, "-r", "44100", aSoundFont, midPath};
  std::vector<char*> argv;
  // These pointers refer into the strings of args, which must stay alive and unchanged until the
  // spawn returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "fluidsynth", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "content-builder: cannot run fluidsynth (is it installed?)\n");
    return std::nullopt;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal counts as failure too, not just a nonzero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "content-builder: fluidsynth failed on %s\n", midPath.c_str());
    return std::nullopt;
  }
  std::ifstream in(wavPath, std::ios::binary);
  // If the file is missing this is empty, and the header check in ReadWav16 then rejects it.
  std::vector<uint8_t> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto normalised = Normalise(wav);
  if (!normalised) {
    std::fprintf(stderr, "content-builder: fluidsynth wrote no usable audio for %s\n", midPath.c_str());
    return std::nullopt;
  }
  return normalised;
}

// Gives a clip of exactly the loop length, with whatever rings past the end mixed into the start
// so the repeat sounds continuous. A rendering shorter than the loop is padded with silence.
std::optional<std::vector<uint8_t>> FitWavToLoop(const std::vector<uint8_t>& aWav, double aSeconds) {
  auto wav = ReadWav16(aWav);
  if (!wav || aSeconds <= 0) return std::nullopt;
  const size_t channels = static_cast<size_t>(wav->channels);
  const size_t frames = static_cast<size_t>(std::llround(aSeconds * wav->rate));
  std::vector<int16_t> loop(frames * channels, 0);
  // Sample k of the rendering lands at k modulo the loop length, so a tail longer than the loop
  // still folds in whole.
  for (size_t i = 0; i < wav->samples.size(); ++i) {
    // Wraps by frame, keeping the channel: in a two-second loop at 44100 Hz, 88200 frames, frame
    // 90000 lands on 1800.
    size_t at = ((i / channels) % frames) * channels + i % channels;
    // Summed as int and clamped before narrowing, so overlapping loud parts saturate instead of
    // wrapping round.
    loop[at] = static_cast<int16_t>(std::clamp(loop[at] + static_cast<int>(wav->samples[i]), -32767, 32767));
  }
  return WavOf(loop, wav->channels, wav->rate);
}

// Always stereo, with a partial frame dropped: 0.5 seconds at 44100 Hz is 22050 frames, or 44100
// samples.
std::vector<uint8_t> SilentWav(double aSeconds, int aRateHz) {
  const auto frames = static_cast<size_t>(aSeconds * aRateHz);
  return WavOf(std::vector<int16_t>(frames * 2, 0), 2, aRateHz);
}

}  // namespace builder
