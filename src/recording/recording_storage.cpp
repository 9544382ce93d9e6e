#include "recording/recording_storage.h"

#include <liblzf/lzf.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <memory>
#include <pugixml.hpp>
#include <random>
#include <set>
#include <sstream>

#include "engine/application.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "recording/frame_record.h"
#include "recording/unfinished_movie.h"

namespace RecordingStorage {

std::string SavedRecordingNameKey(int aIndex) { return savedRecordingNamePrefix + std::to_string(aIndex); }

std::string RecordingsPath() { return engine::Files::Join(engine::Application::PersistentDataPath(), recordingsFolderName); }

std::string SegmentFileName(int aSegment) { return segmentXmlName + std::to_string(aSegment) + ".xml"; }

std::string NewFileId() {
  // File threads and the main thread both name files; each thread keeps its own generator.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  uint64_t hi = generator(), lo = generator();
  hi = (hi & ~0xF000ull) | 0x4000ull;                                 // version 4
  lo = (lo & ~(0xC000ull << 48)) | (0x8000ull << 48);                 // RFC 4122 variant
  // Written digit by digit: a name is made on the main thread at every pool switch, where a
  // formatted print costs more than everything else the switch does.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(36, '-');
  auto put = [&text](size_t aAt, uint64_t aValue, int aDigits) {
    for (int i = aDigits - 1; i >= 0; --i, aValue >>= 4) text[aAt + i] = kDigits[aValue & 0xF];
  };
  put(0, hi >> 32, 8);
  put(9, (hi >> 16) & 0xFFFF, 4);
  put(14, hi & 0xFFFF, 4);
  put(19, lo >> 48, 4);
  put(24, lo & 0xFFFFFFFFFFFFull, 12);
  return text;
}

std::string DataFileName(const std::string& aId, int aIndex) { return "Record_" + aId + "_" + std::to_string(aIndex) + ".dat"; }
std::string AudioFileName(const std::string& aId, int aIndex) { return "Audio_" + aId + "_" + std::to_string(aIndex) + ".aud"; }

bool IsRecordingFileName(const std::string& aName) {
  std::string_view rest = aName;
  std::string_view extension;
  if (rest.starts_with("Record_")) {
    rest.remove_prefix(7);
    extension = ".dat";
  } else if (rest.starts_with("Audio_")) {
    rest.remove_prefix(6);
    extension = ".aud";
  } else {
    return false;
  }
  if (!rest.ends_with(extension)) return false;
  rest.remove_suffix(4);
  if (rest.size() < 38 || rest[36] != '_') return false;
  for (size_t i = 0; i < 36; ++i) {
    char c = rest[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  std::string_view number = rest.substr(37);
  if (number.empty() || number.size() > 9) return false;
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool CompressPool(const uint8_t* aData, size_t aSize, std::vector<uint8_t>& aOut) {
  if (aSize == 0 || aSize > std::numeric_limits<unsigned>::max() / 2) return false;
  // liblzf's worst case on incompressible input is just under 104 % of the input.
  size_t capacity = aSize + aSize / 16 + 64;
  aOut.resize(capacity);
  unsigned n = lzf_compress(aData, static_cast<unsigned>(aSize), aOut.data(), static_cast<unsigned>(capacity));
  if (n == 0) {
    aOut.clear();
    return false;
  }
  aOut.resize(n);
  return true;
}

namespace {
// Decodes straight into aOut, which holds exactly aExpectedSize bytes: a stream that needs more than
// the pool stops with E2BIG instead of being grown into (a doubling buffer never ends on an empty or
// corrupt file), one that fills less is refused by its length. aOut holds garbage after a refusal.
bool DecodeInPlace(const uint8_t* aData, size_t aSize, uint8_t* aOut, size_t aExpectedSize, std::string& aError) {
  if (aSize == 0) {
    aError = "the file is empty";
    return false;
  }
  if (aSize > std::numeric_limits<unsigned>::max() || aExpectedSize > std::numeric_limits<unsigned>::max()) {
    aError = "the data is larger than a pool";
    return false;
  }
  errno = 0;
  unsigned n = lzf_decompress(aData, static_cast<unsigned>(aSize), aOut, static_cast<unsigned>(aExpectedSize));
  if (n == 0) {
    aError = errno == E2BIG ? "the data is larger than a pool" : "the data is damaged";
    return false;
  }
  if (n != aExpectedSize) {
    aError = "the data holds " + std::to_string(n) + " bytes, not " + std::to_string(aExpectedSize);
    return false;
  }
  return true;
}
}  // namespace

bool DecompressPool(const std::vector<uint8_t>& aFile, uint8_t* aOut, size_t aExpectedSize, std::string& aError) {
  // The caller's buffer stays untouched on a refusal, so this one decodes into a scratch buffer first.
  thread_local std::vector<uint8_t> scratch;
  scratch.resize(aExpectedSize);
  if (!DecodeInPlace(aFile.data(), aFile.size(), scratch.data(), aExpectedSize, aError)) return false;
  std::copy(scratch.begin(), scratch.end(), aOut);
  return true;
}

bool WritePoolFile(const std::string& aPath, const uint8_t* aData, size_t aSize, std::string& aError) {
  // The output buffer is kept per thread at the largest size needed so far and never cleared: lzf
  // writes every byte it reports, and a pool switch must not pay for zeroing 6.8 MB.
  thread_local std::unique_ptr<uint8_t[]> compressed;
  thread_local size_t capacity = 0;
  if (aSize == 0 || aSize > std::numeric_limits<unsigned>::max() / 2) {
    aError = "could not compress the pool for " + aPath;
    return false;
  }
  // liblzf's worst case on incompressible input is just under 104 % of the input.
  const size_t needed = aSize + aSize / 16 + 64;
  if (capacity < needed) {
    compressed = std::make_unique_for_overwrite<uint8_t[]>(needed);
    capacity = needed;
  }
  unsigned n = lzf_compress(aData, static_cast<unsigned>(aSize), compressed.get(), static_cast<unsigned>(capacity));
  if (n == 0) {
    aError = "could not compress the pool for " + aPath;
    return false;
  }
  if (!engine::Files::WriteAtomic(aPath, compressed.get(), n)) {
    aError = "could not write " + aPath;
    return false;
  }
  return true;
}

bool ReadPoolFile(const std::string& aPath, uint8_t* aOut, size_t aExpectedSize, std::string& aError) {
  // Pools are read one after another on each thread: the file's bytes go to one buffer per thread.
  thread_local std::vector<uint8_t> bytes;
  if (!engine::Files::ReadBytesInto(aPath, bytes)) {
    aError = "cannot read " + aPath;
    return false;
  }
  const bool decoded = DecodeInPlace(bytes.data(), bytes.size(), aOut, aExpectedSize, aError);
  // A file far larger than any pool compresses to is not kept for the next read.
  if (bytes.capacity() > 2 * std::max<size_t>(aExpectedSize, 1 << 20)) std::vector<uint8_t>().swap(bytes);
  if (!decoded) {
    aError = aPath + ": " + aError;
    return false;
  }
  return true;
}

bool ReadPoolFileUpTo(const std::string& aPath, std::vector<uint8_t>& aOut, size_t aMaxSize, std::string& aError) {
  aOut.clear();
  auto bytes = engine::Files::ReadBytes(aPath);
  if (!bytes || bytes->empty()) {
    aError = "cannot read " + aPath;
    return false;
  }
  aOut.resize(aMaxSize + 1);
  errno = 0;
  unsigned n = lzf_decompress(bytes->data(), static_cast<unsigned>(bytes->size()), aOut.data(),
                              static_cast<unsigned>(aOut.size()));
  if (n == 0 || n > aMaxSize) {
    aError = aPath + ": " + (errno == E2BIG || n > aMaxSize ? "the data is larger than a pool" : "the data is damaged");
    aOut.clear();
    return false;
  }
  aOut.resize(n);
  return true;
}

// --- resource names -----------------------------------------------------------------------

std::string ColorToHex(engine::Color aColor) {
  auto channel = [](float v) {
    float scaled = std::round(v * 255.0f);
    if (!(scaled >= 0)) scaled = 0;  // also NaN
    return static_cast<unsigned>(std::min(scaled, 255.0f));
  };
  char text[9];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", channel(aColor.r), channel(aColor.g), channel(aColor.b),
                channel(aColor.a));
  return text;
}

std::string BuildResourceName(const std::string& aBundleName, const std::string& aResourceName, const DollLook* aDoll) {
  std::string name = aResourceName;
  if (auto at = name.find("(Clone)"); at != std::string::npos) name.resize(at);
  if (auto at = name.find(" ("); at != std::string::npos) name.resize(at);
  std::string out = aBundleName + "/" + name;
  if (aDoll) {
    for (const auto& c : {aDoll->skinColor, aDoll->eyeColor, aDoll->eyeBrowColor, aDoll->lipColor, aDoll->makeupColor}) {
      out += '/';
      out += ColorToHex(c);
    }
    for (const auto* part : {&aDoll->hairContentAssetBundle, &aDoll->hairContentId, &aDoll->clothingContentAssetBundle,
                             &aDoll->clothingContentId}) {
      out += '/';
      out += *part;
    }
  }
  return out;
}

// --- XML ----------------------------------------------------------------------------------

namespace {

bool SaveDocument(const pugi::xml_document& aDocument, const std::string& aPath) {
  std::ostringstream text;
  aDocument.save(text, "", pugi::format_raw, pugi::encoding_utf8);
  return engine::Files::WriteAtomic(aPath, text.str());
}

bool LoadDocument(pugi::xml_document& aDocument, const std::string& aPath, const char* aWho) {
  auto text = engine::Files::ReadText(aPath);
  if (!text) {
    engine::Log::Warning(std::string(aWho) + ": cannot read " + aPath);
    return false;
  }
  auto result = aDocument.load_buffer(text->data(), text->size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) {
    engine::Log::Warning(std::string(aWho) + ": " + aPath + " is not readable XML (" + result.description() + ")");
    return false;
  }
  return true;
}

// A decimal attribute within [aMin, aMax]; none for anything else (missing, text, out of range).
std::optional<int32_t> ReadCount(const pugi::xml_node& aNode, const char* aAttribute, int64_t aMin, int64_t aMax) {
  pugi::xml_attribute a = aNode.attribute(aAttribute);
  if (!a) return std::nullopt;
  std::string_view text = a.value();
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < aMin || value > aMax) return std::nullopt;
  return static_cast<int32_t>(value);
}

// Element names carry their position ("Audio0", "File3"): the number after the prefix, or -1.
int NumberAfter(std::string_view aName, std::string_view aPrefix) {
  if (!aName.starts_with(aPrefix) || aName.size() == aPrefix.size()) return -1;
  int value = -1;
  auto [end, error] = std::from_chars(aName.data() + aPrefix.size(), aName.data() + aName.size(), value);
  return (error == std::errc{} && end == aName.data() + aName.size()) ? value : -1;
}

// Characters XML 1.0 cannot hold (most control characters) would make the file unreadable.
std::string XmlSafe(const std::string& aText) {
  std::string out;
  out.reserve(aText.size());
  for (char c : aText)
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
  return out;
}

}  // namespace

bool WriteSegmentIndex(const std::string& aPath, const SegmentIndex& aIndex) {
  pugi::xml_document document;
  auto declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  auto data = document.append_child("Data");
  if (aIndex.sampleRate > 0) data.append_attribute("SampleRate") = aIndex.sampleRate;
  if (aIndex.frameRate > 0) data.append_attribute("FrameRate") = aIndex.frameRate;
  // Left out for the normal voice, so such a segment reads exactly as one from before voices.
  if (aIndex.voice != Voice::Normal) data.append_attribute("Voice") = VoiceEffect::Name(aIndex.voice);
  data.append_child("Background").append_attribute("Name") = XmlSafe(aIndex.background).c_str();
  data.append_child("Music").append_attribute("Name") = XmlSafe(aIndex.music).c_str();
  auto entities = data.append_child("Entities");
  for (size_t i = 0; i < aIndex.resourceNames.size(); ++i)
    entities.append_attribute(("ResourceName" + std::to_string(i)).c_str()) = XmlSafe(aIndex.resourceNames[i]).c_str();
  for (size_t i = 0; i < aIndex.audioFiles.size(); ++i) {
    auto audio = data.append_child(("Audio" + std::to_string(i)).c_str());
    audio.append_attribute("Name") = aIndex.audioFiles[i].name.c_str();
    audio.append_attribute("SampleCount") = aIndex.audioFiles[i].sampleCount;
  }
  for (size_t i = 0; i < aIndex.dataFiles.size(); ++i) {
    const auto& file = aIndex.dataFiles[i];
    auto node = data.append_child(("File" + std::to_string(i)).c_str());
    node.append_attribute("Name") = file.name.c_str();
    node.append_attribute("FrameCount") = file.frameCount;
    for (size_t k = 0; k < file.entityDataCounts.size(); ++k)
      node.append_child(("Entity" + std::to_string(k)).c_str()).append_attribute("DataCount") = file.entityDataCounts[k];
  }
  return SaveDocument(document, aPath);
}

std::optional<SegmentIndex> ReadSegmentIndex(const std::string& aPath) {
  static constexpr const char* who = "RecordingStorage.ReadSegmentIndex";
  pugi::xml_document document;
  if (!LoadDocument(document, aPath, who)) return std::nullopt;
  pugi::xml_node data = document.child("Data");
  if (!data) {
    engine::Log::Warning(std::string(who) + ": " + aPath + " has no Data element");
    return std::nullopt;
  }
  SegmentIndex index;
  index.sampleRate = ReadCount(data, "SampleRate", 1, 1'000'000).value_or(0);
  index.frameRate = ReadCount(data, "FrameRate", 1, 1000).value_or(0);
  if (pugi::xml_attribute voice = data.attribute("Voice")) {
    if (auto known = VoiceEffect::FromName(voice.value())) {
      index.voice = *known;
    } else {
      engine::Log::Warning(std::string(who) + ": " + aPath + " names the voice \"" + XmlSafe(std::string(voice.value()).substr(0, 40)) +
                           "\", which this app does not know; the segment plays with the normal voice.");
    }
  }
  index.background = data.child("Background").attribute("Name").value();
  index.music = data.child("Music").attribute("Name").value();
  pugi::xml_node entities = data.child("Entities");
  for (int i = 0;; ++i) {
    pugi::xml_attribute a = entities.attribute(("ResourceName" + std::to_string(i)).c_str());
    if (!a) break;
    index.resourceNames.push_back(a.value());
  }
  bool damaged = false;
  for (pugi::xml_node node : data.children()) {
    std::string_view name = node.name();
    std::string fileName = node.attribute("Name").value();
    if (NumberAfter(name, "Audio") >= 0) {
      // A pool holds at most ten seconds at the highest rate a device reports; the reader of the file
      // checks the count against the pool it actually decodes.
      auto count = ReadCount(node, "SampleCount", 0, std::numeric_limits<int32_t>::max() / 4);
      if (!count || !IsRecordingFileName(fileName) || !fileName.ends_with(".aud")) {
        damaged = true;
        continue;
      }
      index.audioFiles.push_back({fileName, *count});
    } else if (NumberAfter(name, "File") >= 0) {
      auto frames = ReadCount(node, "FrameCount", 0, std::numeric_limits<int32_t>::max());
      if (!frames || !IsRecordingFileName(fileName) || !fileName.ends_with(".dat")) {
        damaged = true;
        continue;
      }
      SegmentDataFile file{fileName, *frames, {}};
      int64_t total = 0;
      for (int k = 0;; ++k) {
        pugi::xml_node entity = node.child(("Entity" + std::to_string(k)).c_str());
        if (!entity) break;
        auto count = ReadCount(entity, "DataCount", 0, RecordLayout::frameCap);
        total += count.value_or(0);
        if (!count || total > RecordLayout::frameCap) {
          damaged = true;
          count = 0;
        }
        file.entityDataCounts.push_back(*count);
      }
      index.dataFiles.push_back(std::move(file));
    }
  }
  if (damaged) engine::Log::Warning(std::string(who) + ": " + aPath + " names damaged files; they are left out");
  return index;
}

bool WriteMovieMeta(const std::string& aPath, const MovieMeta& aMeta) {
  pugi::xml_document document;
  auto declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "utf-8";
  auto data = document.append_child("Data");
  data.append_child("Title").text() = XmlSafe(aMeta.title).c_str();
  data.append_child("Author").text() = XmlSafe(aMeta.author).c_str();
  data.append_child("Segments").text() = aMeta.segments;
  return SaveDocument(document, aPath);
}

std::optional<MovieMeta> ReadMovieMeta(const std::string& aPath) {
  pugi::xml_document document;
  if (!LoadDocument(document, aPath, "RecordingStorage.ReadMovieMeta")) return std::nullopt;
  // Readers take the elements by position: Title, then the next two.
  pugi::xml_node title = document.child("Data").child("Title");
  if (!title) {
    engine::Log::Warning("RecordingStorage.ReadMovieMeta: " + aPath + " has no Title");
    return std::nullopt;
  }
  MovieMeta meta;
  meta.title = title.text().get();
  pugi::xml_node author = title.next_sibling();
  meta.author = author.text().get();
  pugi::xml_node segments = author.next_sibling();
  meta.segments = std::max(0, segments.text().as_int(0));
  return meta;
}

// ---- the rules of unsaved movies: names, typed texts, the sweep ----

std::string CleanMovieText(const std::string& aText) {
  // What the child typed is kept as typed: its length is limited by the input field, where it can be
  // seen, and the labels that show it draw it as plain text, so markup-like text stays text. Only
  // what no file can hold goes: bytes that are not UTF-8 and control characters XML refuses.
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(aText.data());
  size_t n = aText.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool valid = len > 0 && i + len <= n;
    uint32_t cp = 0;
    if (valid) {
      cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      for (size_t k = 1; k < len && valid; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) valid = false;
        cp = (cp << 6) | (s[i + k] & 0x3F);
      }
      // Overlong forms, surrogates (half an emoji) and values past Unicode.
      if (valid && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                    (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF || cp == 0xFFFE || cp == 0xFFFF))
        valid = false;
    }
    if (!valid) {
      ++i;
      continue;
    }
    bool xmlCanHold = cp >= 0x20 || cp == '\t' || cp == '\n' || cp == '\r';
    if (xmlCanHold && cp != 0x7F) out.append(aText, i, len);
    i += len;
  }
  return out;
}

std::string MakeRecordingName(const std::string& aRecordingsFolder, std::time_t aNow) {
  std::tm local{};
  localtime_r(&aNow, &local);
  char date[64] = {0}, time[64] = {0};
  std::strftime(date, sizeof date, "%x", &local);
  std::strftime(time, sizeof time, "%X", &local);
  std::string stamp = std::string(date) + "_" + time;
  for (char& c : stamp)
    if (c == '\\' || c == '/' || c == ':' || c == ' ') c = '-';
  std::string base = "SavedRecording_" + stamp;
  std::string name = base;
  // A repeated clock time (a clock change) must not name a movie that already exists.
  for (int n = 2; engine::Files::Exists(engine::Files::Join(aRecordingsFolder, name)); ++n) name = base + "_" + std::to_string(n);
  return name;
}

int SweepUnsavedRecordings() {
  std::string root = RecordingStorage::RecordingsPath();
  if (!engine::Files::IsDirectory(root)) return 0;
  std::set<std::string> listed;
  int count = engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0);
  for (int i = 0; i < count; ++i) listed.insert(engine::PlayerPrefs::GetString(RecordingStorage::SavedRecordingNameKey(i)));
  std::string playback = engine::PlayerPrefs::GetString(RecordingStorage::playbackRecordingPathKey);
  int removed = 0;
  for (const std::string& name : engine::Files::List(root)) {
    std::string folder = engine::Files::Join(root, name);
    if (!engine::Files::IsDirectory(folder) || listed.count(name) || folder == playback) continue;
    // Only folders the movie maker made, holding only movie files, are removed.
    if (name.rfind("SavedRecording_", 0) != 0) continue;
    // Meta.xml is written only when a movie is saved: a folder holding it is a finished movie that the
    // list lost (a reset preference store), never an abandoned one. A readable one is listed again;
    // one that cannot be read is left alone.
    const std::string meta = engine::Files::Join(folder, RecordingStorage::metaFileName);
    if (engine::Files::Exists(meta)) {
      if (RecordingStorage::ReadMovieMeta(meta)) {
        // Saved just before the app went, its journal not yet removed: it is a saved movie.
        UnfinishedMovie::RemoveJournal(folder);
        engine::PlayerPrefs::SetString(RecordingStorage::SavedRecordingNameKey(count), name);
        engine::PlayerPrefs::SetInt(RecordingStorage::savedRecordingCountKey, ++count);
        listed.insert(name);
        engine::Log::Warning("RecordingStorage: the saved movie " + name + " was missing from the list; it is listed again.");
      } else {
        engine::Log::Warning("RecordingStorage: " + name + " holds a Meta.xml that cannot be read; it is kept.");
      }
      continue;
    }
    // A movie a kill left unfinished with a complete segment in it is the child's work: it waits for
    // the hub to offer it back. One thrown away, or with nothing complete, goes.
    if (UnfinishedMovie::HoldsCompleteSegment(folder)) continue;
    bool onlyMovieFiles = true;
    for (const std::string& file : engine::Files::List(folder)) {
      bool known = RecordingStorage::IsRecordingFileName(file) || engine::Files::IsAtomicWriteTemp(file) ||
                   file == RecordingStorage::metaFileName || file == UnfinishedMovie::journalFileName ||
                   file == RecordingStorage::iconFileName || (file.rfind("Segment", 0) == 0 && file.size() > 4 &&
                                                              file.compare(file.size() - 4, 4, ".xml") == 0);
      if (!known) onlyMovieFiles = false;
    }
    if (!onlyMovieFiles) {
      engine::Log::Warning("RecordingStorage: unsaved movie folder " + name + " holds other files; it is kept.");
      continue;
    }
    for (const std::string& file : engine::Files::List(folder)) engine::Files::DeleteFile(engine::Files::Join(folder, file));
    if (engine::Files::DeleteDirectory(folder)) ++removed;
  }
  engine::PlayerPrefs::Save();
  return removed;
}

}  // namespace RecordingStorage
