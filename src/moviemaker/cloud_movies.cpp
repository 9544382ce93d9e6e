/*
 * Brings the saved movies on this device and those in the player's account into step by comparing
 * a fresh listing with two remembered sets of names, synced and deletes. Sync connects, sends the
 * waiting deletes and asks for a listing; OnListed then starts uploads and rebuilds the cloud-only
 * list that Fetch works from. Everything shares one State, reached through S(), and Connect comes
 * first because it decides whose record that State holds. Transfers finish later, so their
 * callbacks carry the player they were started for and leave the record alone when another has
 * been loaded since.
 */
#include "moviemaker/cloud_movies.h"

#include <algorithm>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "core/ui_text.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/main_thread.h"
#include "engine/prefs.h"
#include "engine/service_locator.h"
#include "moviemaker/movie_archive.h"
#include "online/analytics_services.h"
#include "online/cloud_file_transfer.h"
#include "online/playfab_manager.h"
#include "recording/recording_storage.h"
#include "services/backend/backend_client.h"

namespace {

using Tessaro::PlayFab::PlayFabManager;
using json = nlohmann::json;
constexpr const char* kLog = "[Cloud Movies] - ";
constexpr const char* kPrefix = "movies/";
constexpr const char* kSuffix = ".zip";

// Only synced and deletes are written to disk; the rest lasts until the reset hook runs. An empty
// player means that no record is loaded.
struct State {
  std::string player;             // whose record is loaded
  std::set<std::string> synced;   // movies that have been in the account
  std::set<std::string> deletes;  // deleted here, not yet confirmed by the server
  std::set<std::string> queued;   // uploads on their way
  std::set<std::string> fetching;
  std::vector<CloudMovies::CloudMovie> cloudOnly;
  std::string message;
  // Starts true so that TakeNewMessage() has nothing to tell before the first refused upload.
  bool messageTaken = true;
  // Raised before each transfer is started and lowered first thing in its callback, ahead of any
  // early return, so IsBusy() also settles when the player has changed meanwhile.
  int busy = 0;
  bool listing = false;
  // A Sync during a listing only sets this, so several requests collapse into one further listing.
  bool listAgain = false;
  std::unique_ptr<engine::Event<>> changed = std::make_unique<engine::Event<>>();
};

State& S() {
  static State state;
  return state;
}

std::string CloudFolder() { return engine::Files::Join(engine::Application::PersistentDataPath(), "CloudCopy"); }
// Depends on the loaded player, so S().player must be set before any path built on this is used.
std::string PlayerFolder() { return engine::Files::Join(CloudFolder(), S().player); }
std::string StatePath() { return engine::Files::Join(PlayerFolder(), "movies.json"); }
std::string CloudName(const std::string& aMovie) { return kPrefix + aMovie + kSuffix; }

// A movie name from the account, or empty when the name is not one this app writes.
std::string MovieFromCloudName(const std::string& aName) {
  // There must be at least one character between prefix and suffix: "movies/a.zip" has 12
  // characters and passes, "movies/.zip" has 11 and is refused. The front() below therefore has
  // something to read.
  if (aName.rfind(kPrefix, 0) != 0 || aName.size() <= std::string(kPrefix).size() + std::string(kSuffix).size() ||
      aName.compare(aName.size() - 4, 4, kSuffix) != 0)
    return {};
  std::string movie = aName.substr(std::string(kPrefix).size(), aName.size() - std::string(kPrefix).size() - 4);
  // Fetch turns this name into a folder under Recordings, so a slash or a leading dot, which could
  // point elsewhere or hide the folder, makes the whole name invalid.
  if (movie.find('/') != std::string::npos || movie.front() == '.') return {};
  return movie;
}

// A failed write is only logged; the sets in memory stay as they are and are written again with
// the next change.
void SaveState() {
  json out{{"synced", S().synced}, {"deletes", S().deletes}};
  engine::Files::CreateDirectories(PlayerFolder());
  if (!engine::Files::WriteAtomic(StatePath(), out.dump(1)))
    engine::Log::Warning(std::string(kLog) + "Cannot write " + StatePath() + ".");
}

void LoadState(const std::string& aPlayer) {
  // The same player keeps the sets in memory, so calling this before every operation costs no file
  // access.
  if (S().player == aPlayer) return;
  S().player = aPlayer;
  S().synced.clear();
  S().deletes.clear();
  // The list came from the previous player's account and must not be offered to the next one.
  S().cloudOnly.clear();
  auto text = engine::Files::ReadText(StatePath());
  if (!text) return;
  // With exceptions turned off, broken text gives a discarded value, which is not an object and so
  // takes the branch below.
  json in = json::parse(*text, nullptr, false);
  if (!in.is_object()) {
    engine::Log::Warning(std::string(kLog) + StatePath() + " cannot be read; the account will be compared afresh.");
    return;
  }
  for (const char* key : {"synced", "deletes"}) {
    auto it = in.find(key);
    // A missing or mistyped list is skipped by itself, so the other one is still read.
    if (it == in.end() || !it->is_array()) continue;
    for (auto& name : *it)
      if (name.is_string()) (std::string(key) == "synced" ? S().synced : S().deletes).insert(name.get<std::string>());
  }
}

// Saved movies on this device: folder name -> title.
std::vector<std::pair<std::string, std::string>> LocalMovies() {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string base = RecordingStorage::RecordingsPath();
  int count = engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0);
  for (int i = 0; i < count; ++i) {
    std::string name = engine::PlayerPrefs::GetString(RecordingStorage::SavedRecordingNameKey(i), "");
    std::string folder = engine::Files::Join(base, name);
    // An empty name would join to the Recordings folder itself, and a name that leads out of it
    // must not be packed and sent.
    if (name.empty() || !engine::Files::IsInside(folder, base)) continue;
    auto meta = RecordingStorage::ReadMovieMeta(engine::Files::Join(folder, RecordingStorage::metaFileName));
    // An entry whose meta file cannot be read is left out, so OnListed does not upload it.
    if (!meta) continue;
    out.emplace_back(name, meta->title);
  }
  return out;
}

bool Connect() {
  if (!CloudFileTransfer::ConnectCurrentSession()) return false;
  LoadState(CloudFileTransfer::PlayerId());
  return true;
}

void SendDeletes() {
  // The whole set goes out on each call. A name whose delete fails stays in the set and is tried
  // again at the next Sync.
  for (const auto& name : S().deletes) {
    ++S().busy;
    std::string player = S().player;
    CloudFileTransfer::Delete(CloudName(name), [name, player](const CloudFileTransfer::Result& aResult) {
      --S().busy;
      if (S().player != player) return;
      if (aResult.ok) {
        S().deletes.erase(name);
        // Leaving synced as well lets a later movie of the same name count as new and be uploaded.
        S().synced.erase(name);
        SaveState();
      } else {
        engine::Log::Warning(std::string(kLog) + "The account's copy of " + name + " could not be deleted yet (" +
                             aResult.error.errorMessage + ").");
      }
    });
  }
}

void Upload(const std::string& aName, const std::string& aTitle) {
  // Until the server answers, the movie is in neither the listing nor synced, so another Sync
  // would send it a second time without this check.
  if (S().queued.count(aName)) return;
  S().queued.insert(aName);
  ++S().busy;
  std::string folder = engine::Files::Join(RecordingStorage::RecordingsPath(), aName);
  std::string archive = engine::Files::Join(engine::Files::Join(PlayerFolder(), "outbox"), aName + kSuffix);
  std::string player = S().player;
  CloudFileTransfer::Upload(
      CloudName(aName), archive, RecordingStorage::CleanMovieText(aTitle).substr(0, 120),
      [folder, archive](std::string& aError) { return MovieArchive::Pack(folder, archive, aError); },
      [aName, archive, player](const CloudFileTransfer::Result& aResult) {
        --S().busy;
        S().queued.erase(aName);
        // The archive goes whether or not the upload worked; another attempt packs the folder
        // afresh.
        engine::Files::DeleteFile(archive);
        if (S().player != player) return;
        if (aResult.ok) {
          engine::Log::Info(std::string(kLog) + aName + " is in the cloud copy.");
          S().synced.insert(aName);
          SaveState();
        } else if (aResult.error.error == services::backend::ErrorCode::PlayerFileQuotaExceeded) {
          engine::Log::Warning(std::string(kLog) + aName + " stays on this device only: " + aResult.error.errorMessage);
          // The name is not added to synced, so a later Sync offers the movie to the account
          // again, for instance once space has been freed.
          S().message = LookUpText("Cloud_Full", "The cloud copy is full. This movie is kept safe on this device.");
          S().messageTaken = false;
          CloudMovies::OnChanged().Invoke();
        } else {
          engine::Log::Warning(std::string(kLog) + aName + " could not be sent (" + aResult.error.errorMessage + ").");
        }
      });
}

void OnListed(const CloudFileTransfer::Result& aResult) {
  S().listing = false;
  if (!aResult.ok) {
    engine::Log::Warning(std::string(kLog) + "The account's files could not be listed (" + aResult.error.errorMessage + ").");
  } else {
    // The pointers lead into aResult.files and hold only during this call, which is why cloudOnly
    // receives copies.
    std::map<std::string, const CloudFileTransfer::CloudFile*> cloud;
    for (auto& file : aResult.files)
      if (auto movie = MovieFromCloudName(file.name); !movie.empty()) cloud[movie] = &file;
    auto local = LocalMovies();
    std::set<std::string> localNames;
    bool stateChanged = false;
    for (auto& [name, title] : local) {
      localNames.insert(name);
      if (cloud.count(name)) {
        // insert().second is true only for a name not yet recorded, so the file is rewritten only
        // when the record has grown.
        stateChanged |= S().synced.insert(name).second;
      } else if (S().synced.count(name)) {
        // It was in the account and is gone: deleted on another device. Kept here, not sent again.
      } else if (!S().deletes.count(name)) {
        // Reached only by a movie that is not listed, was not recorded as synced and has no delete
        // waiting.
        Upload(name, title);
      }
    }
    S().cloudOnly.clear();
    for (auto& [name, file] : cloud) {
      // A movie with a waiting delete may still be listed; showing it would bring back what was
      // just deleted.
      if (localNames.count(name) || S().deletes.count(name)) continue;
      S().cloudOnly.push_back({name, file->label.empty() ? std::string("Movie") : file->label, file->size, file->sha256});
    }
    if (stateChanged) SaveState();
    CloudMovies::OnChanged().Invoke();
  }
  // This has to follow the clearing of listing above, or Sync would merely set the flag again.
  if (S().listAgain) {
    S().listAgain = false;
    CloudMovies::Sync();
  }
}

void AddToSavedList(const std::string& aName) {
  int count = engine::PlayerPrefs::GetInt(RecordingStorage::savedRecordingCountKey, 0);
  for (int i = 0; i < count; ++i)
    if (engine::PlayerPrefs::GetString(RecordingStorage::SavedRecordingNameKey(i), "") == aName) return;
  // Entries use indices 0 to count - 1, so count is the first free one: with three movies the new
  // name goes to index 3 and the count becomes 4.
  engine::PlayerPrefs::SetString(RecordingStorage::SavedRecordingNameKey(count), aName);
  engine::PlayerPrefs::SetInt(RecordingStorage::savedRecordingCountKey, count + 1);
  engine::PlayerPrefs::Save();
}

const bool registered = [] {
  engine::AddServiceResetHook("CloudMovies", [] {
    // The fresh State brings a new event, so listeners and references obtained from OnChanged() do
    // not outlast a reset.
    S() = State{};
  });
  return true;
}();

}  // namespace

void CloudMovies::Register() {
  // The linked accounts are read from the login answer after this event: look on the next frame.
  PlayFabManager::OnPlayFabLogin().AddListener([](const auto&) { engine::MainThread::Post([] { CloudMovies::Sync(); }); });
  PlayFabManager::OnPlayFabLinkChanged().AddListener([](const auto&...) { engine::MainThread::Post([] { CloudMovies::Sync(); }); });
}

bool CloudMovies::IsActive() { return CloudFileTransfer::MayRun(); }

void CloudMovies::Sync() {
  if (!Connect()) {
    if (!S().player.empty()) {
      // Signed out: the account's movies are no longer offered here, and nothing more moves.
      S().cloudOnly.clear();
      // With the player cleared, further signed-out calls do nothing here, and the next sign-in
      // reads the record from disk again.
      S().player.clear();
      CloudMovies::OnChanged().Invoke();
    }
    return;
  }
  if (S().listing) {
    S().listAgain = true;
    return;
  }
  SendDeletes();
  S().listing = true;
  ++S().busy;
  std::string player = S().player;
  CloudFileTransfer::List([player](const CloudFileTransfer::Result& aResult) {
    --S().busy;
    if (S().player != player) {
      S().listing = false;
      return;
    }
    OnListed(aResult);
  });
}

void CloudMovies::MovieDeleted(const std::string& aName) {
  if (aName.empty()) return;
  if (!Connect()) {
    // Signed out: a movie the last account had leaves it at the next sign-in, rather than coming back.
    std::string last = CloudFileTransfer::LastPlayerId();
    if (last.empty()) return;
    LoadState(last);
    // A name not recorded as synced has nothing in that account to delete.
    if (S().synced.count(aName)) {
      S().deletes.insert(aName);
      SaveState();
    }
    return;
  }
  S().cloudOnly.erase(std::remove_if(S().cloudOnly.begin(), S().cloudOnly.end(),
                                     [&](const CloudMovie& aMovie) { return aMovie.name == aName; }),
                      S().cloudOnly.end());
  // Added without looking at synced, because an upload may still be on its way and not yet show in
  // the record.
  S().deletes.insert(aName);
  SaveState();
  SendDeletes();
}

const std::vector<CloudMovies::CloudMovie>& CloudMovies::CloudOnly() { return S().cloudOnly; }

void CloudMovies::Fetch(const std::string& aName, std::function<void(bool, const std::string&)> aOnDone) {
  auto done = [aOnDone](bool aOk, const std::string& aMessage) {
    if (aOnDone) aOnDone(aOk, aMessage);
  };
  auto it = std::find_if(S().cloudOnly.begin(), S().cloudOnly.end(), [&](const CloudMovie& aMovie) { return aMovie.name == aName; });
  if (it == S().cloudOnly.end() || !Connect()) {
    done(false, "This movie is not in the cloud copy.");
    return;
  }
  if (S().fetching.count(aName)) return;
  S().fetching.insert(aName);
  ++S().busy;
  const std::string base = RecordingStorage::RecordingsPath();
  std::string folder = engine::Files::Join(base, aName);
  std::string archive = engine::Files::Join(engine::Files::Join(PlayerFolder(), "inbox"), aName + kSuffix);
  std::string player = S().player;
  CloudFileTransfer::Download(
      CloudName(aName), it->sha256, archive,
      [archive, folder](std::string& aError) {
        bool ok = MovieArchive::Unpack(archive, folder, aError);
        // Removed after success and failure alike, since a new attempt downloads the archive
        // again.
        engine::Files::DeleteFile(archive);
        return ok;
      },
      [aName, player, done](const CloudFileTransfer::Result& aResult) {
        --S().busy;
        S().fetching.erase(aName);
        if (!aResult.ok) {
          engine::Log::Warning(std::string(kLog) + aName + " could not be fetched (" + aResult.error.errorMessage + ").");
          done(false, aResult.error.errorMessage);
          return;
        }
        // Done whoever is signed in by now, because the movie is already on this device. Only the
        // account record below depends on the player.
        AddToSavedList(aName);
        if (S().player == player) {
          S().synced.insert(aName);
          SaveState();
          S().cloudOnly.erase(std::remove_if(S().cloudOnly.begin(), S().cloudOnly.end(),
                                             [&](const CloudMovie& aMovie) { return aMovie.name == aName; }),
                              S().cloudOnly.end());
        }
        engine::Log::Info(std::string(kLog) + aName + " was fetched from the cloud copy.");
        done(true, {});
        CloudMovies::OnChanged().Invoke();
      });
}

const std::string& CloudMovies::LastMessage() { return S().message; }
std::string CloudMovies::TakeNewMessage() {
  if (S().messageTaken) return {};
  S().messageTaken = true;
  return S().message;
}
engine::Event<>& CloudMovies::OnChanged() { return *S().changed; }
bool CloudMovies::IsBusy() { return S().busy > 0 || CloudFileTransfer::PendingJobs() > 0; }
