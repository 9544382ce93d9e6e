/*
 * Keeps the custom dolls in this device's slots in step with the copies in the signed-in player's
 * account. Sync connects, sends pending deletions and asks for the account's file list; OnListed
 * then compares digests slot by slot and uploads, replaces or leaves each doll. Dolls that no slot
 * holds are offered to free slots through CloudDollForSlot and brought in by Fetch. All functions
 * share one State, which belongs to a single player at a time and is mirrored in that player's
 * dolls.json, so Connect has to load the right player before the state is used for transfers.
 * Transfer callbacks compare the player they started with to the current one before they change
 * its records.
 */
#include "collection/cloud_dolls.h"

#include <algorithm>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "collection/custom_character_blueprint.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/main_thread.h"
#include "engine/service_locator.h"
#include "online/cloud_file_transfer.h"
#include "online/playfab_manager.h"
#include "services/backend/backend_crypto.h"

namespace CloudDolls {
namespace {

using json = nlohmann::json;
constexpr const char* kLog = "[Cloud Dolls] - ";

// Ties a slot to its doll's id. The digests are the last look that slot and account agreed on,
// which lets OnListed tell which side has changed since.
struct Slot {
  std::string id;
  std::string sha;  // blueprint and icon digests, as last in the account
};

struct State {
  // Whose records are loaded; empty when none are. It is also the folder name under CloudCopy.
  std::string player;
  std::map<int, Slot> slots;
  std::set<std::string> synced;   // ids that have been in the account
  std::set<std::string> deletes;  // deleted here, not yet confirmed
  // Ids with a transfer under way. They stop a second transfer of the same doll, and LoadState
  // leaves them alone because the running callbacks remove their own ids.
  std::set<std::string> sending, fetching;
  // Dolls only the account has: id -> the two files' digests.
  std::map<std::string, std::pair<std::string, std::string>> cloudOnly;
  // Goes up before each transfer call made here and down in its callback, so IsBusy stays true
  // until the last answer has come.
  int busy = 0;
  bool listing = false, listAgain = false;
  // Held by pointer so that State can be move-assigned in the reset hook. The reset destroys the
  // old event with its listeners, so a reference from OnChanged() must not be kept across it.
  std::unique_ptr<engine::Event<>> changed = std::make_unique<engine::Event<>>();
};

State& S() {
  static State state;
  return state;
}

std::string PlayerFolder() {
  return engine::Files::Join(engine::Files::Join(engine::Application::PersistentDataPath(), "CloudCopy"), S().player);
}
std::string StatePath() { return engine::Files::Join(PlayerFolder(), "dolls.json"); }
std::string BlueprintName(const std::string& aId) { return "dolls/" + aId + ".json"; }
std::string IconName(const std::string& aId) { return "dolls/" + aId + ".png"; }

// Accepts exactly 32 lower-case hex digits; an upper-case letter or a path separator fails. Ids
// read from dolls.json and from the account's file names both pass through here before use.
bool IsDollId(const std::string& aId) {
  if (aId.size() != 32) return false;
  for (unsigned char c : aId)
    if (!std::isdigit(c) && !(c >= 'a' && c <= 'f')) return false;
  return true;
}

void SaveState() {
  json slots = json::object();
  // JSON object keys are text, so the slot number is written as a string and LoadState turns it
  // back with atoi.
  for (auto& [slot, entry] : S().slots) slots[std::to_string(slot)] = {{"id", entry.id}, {"sha", entry.sha}};
  json out{{"slots", slots}, {"synced", S().synced}, {"deletes", S().deletes}};
  engine::Files::CreateDirectories(PlayerFolder());
  if (!engine::Files::WriteAtomic(StatePath(), out.dump(1)))
    engine::Log::Warning(std::string(kLog) + "Cannot write " + StatePath() + ".");
}

void LoadState(const std::string& aPlayer) {
  // For the player already loaded, memory is at least as new as the file, so reading again could
  // undo changes that were not written.
  if (S().player == aPlayer) return;
  // Has to be set before the read below, since StatePath() is built from it.
  S().player = aPlayer;
  S().slots.clear();
  S().synced.clear();
  S().deletes.clear();
  S().cloudOnly.clear();
  auto text = engine::Files::ReadText(StatePath());
  if (!text) return;
  // The false turns parse exceptions off: broken text gives a discarded value, which fails the
  // is_object test below.
  json in = json::parse(*text, nullptr, false);
  if (!in.is_object()) {
    engine::Log::Warning(std::string(kLog) + StatePath() + " cannot be read; the account will be compared afresh.");
    return;
  }
  if (auto slots = in.find("slots"); slots != in.end() && slots->is_object()) {
    for (auto& [key, entry] : slots->items()) {
      int slot = std::atoi(key.c_str());
      if (!CustomCharacterSlots::IsValidSlot(slot) || !entry.is_object()) continue;
      std::string id = entry.value("id", "");
      if (IsDollId(id)) S().slots[slot] = {id, entry.value("sha", "")};
    }
  }
  for (const char* key : {"synced", "deletes"}) {
    auto it = in.find(key);
    if (it == in.end() || !it->is_array()) continue;
    for (auto& id : *it)
      if (id.is_string() && IsDollId(id.get<std::string>()))
        (std::string(key) == "synced" ? S().synced : S().deletes).insert(id.get<std::string>());
  }
}

bool Connect() {
  if (!CloudFileTransfer::ConnectCurrentSession()) return false;
  LoadState(CloudFileTransfer::PlayerId());
  return true;
}

// The slot's two digests as one text; empty when the slot is not filled.
std::string LocalSha(int aSlot) {
  if (!CustomCharacterSlots::IsSlotFilled(aSlot)) return {};
  std::string blueprint = CloudFileTransfer::FileSha256(CustomCharacterSlots::BlueprintPath(aSlot));
  std::string icon = CloudFileTransfer::FileSha256(CustomCharacterSlots::IconPath(aSlot));
  if (blueprint.empty() || icon.empty()) return {};
  return blueprint + ":" + icon;
}

void SendDeletes() {
  for (const auto& id : S().deletes) {
    for (const std::string& name : {IconName(id), BlueprintName(id)}) {
      ++S().busy;
      // The two deletions answer separately, and the blueprint's answer settles the record. If it
      // fails, the id stays in deletes and the next Sync asks again.
      bool last = name == BlueprintName(id);
      std::string player = S().player;
      CloudFileTransfer::Delete(name, [id, last, player](const CloudFileTransfer::Result& aResult) {
        --S().busy;
        if (S().player != player || !last) return;
        if (aResult.ok) {
          S().deletes.erase(id);
          S().synced.erase(id);
          SaveState();
        }
      });
    }
  }
}

// The slot must already have an entry, as operator[] would otherwise create one with an empty id.
// aSha was measured before the upload, so an edit made meanwhile still shows as a difference from
// the recorded digest at the next listing.
void Send(int aSlot, const std::string& aSha) {
  std::string id = S().slots[aSlot].id;
  if (S().sending.count(id)) return;
  S().sending.insert(id);
  std::string player = S().player;
  // The icon first: the doll counts as in the account once its blueprint is there too.
  ++S().busy;
  CloudFileTransfer::Upload(IconName(id), CustomCharacterSlots::IconPath(aSlot), "", nullptr,
                            [](const CloudFileTransfer::Result&) { --S().busy; });
  ++S().busy;
  CloudFileTransfer::Upload(BlueprintName(id), CustomCharacterSlots::BlueprintPath(aSlot), "", nullptr,
                            [aSlot, id, aSha, player](const CloudFileTransfer::Result& aResult) {
                              --S().busy;
                              S().sending.erase(id);
                              if (S().player != player) return;
                              if (!aResult.ok) {
                                engine::Log::Warning(std::string(kLog) + "The doll of slot " + std::to_string(aSlot) +
                                                     " could not be sent (" + aResult.error.errorMessage + ").");
                                return;
                              }
                              auto it = S().slots.find(aSlot);
                              // The slot may have been emptied or given another doll during the
                              // upload; then its digest is not this upload's to set.
                              if (it != S().slots.end() && it->second.id == id) it->second.sha = aSha;
                              S().synced.insert(id);
                              SaveState();
                            });
}

// Brings the account's newer look of a doll this slot has (edited on another device).
void Replace(int aSlot, const std::string& aId, const std::string& aBlueprintSha, const std::string& aIconSha);

void OnListed(const CloudFileTransfer::Result& aResult) {
  S().listing = false;
  if (!aResult.ok) {
    engine::Log::Warning(std::string(kLog) + "The account's dolls could not be listed (" + aResult.error.errorMessage + ").");
  } else {
    std::map<std::string, std::string> blueprints, icons;
    for (auto& file : aResult.files) {
      if (file.name.rfind("dolls/", 0) != 0) continue;
      // "dolls/" is 6 characters. What remains must be a 32-character id plus ".json" (37 in all)
      // or ".png" (36); other names are passed over.
      std::string rest = file.name.substr(6);
      if (rest.size() == 37 && rest.compare(32, 5, ".json") == 0 && IsDollId(rest.substr(0, 32))) blueprints[rest.substr(0, 32)] = file.sha256;
      if (rest.size() == 36 && rest.compare(32, 4, ".png") == 0 && IsDollId(rest.substr(0, 32))) icons[rest.substr(0, 32)] = file.sha256;
    }
    // Ids that a filled slot here holds, kept out of cloudOnly further down.
    std::set<std::string> mapped;
    bool stateChanged = false;
    for (int slot = 0; slot < CustomCharacterSlots::slotCount; ++slot) {
      std::string local = LocalSha(slot);
      auto entry = S().slots.find(slot);
      if (local.empty()) {
        // An emptied slot (deleted before this run knew it) no longer holds its doll.
        if (entry != S().slots.end() && !S().fetching.count(entry->second.id)) {
          S().slots.erase(entry);
          stateChanged = true;
        }
        continue;
      }
      if (entry == S().slots.end()) {
        std::string id = services::backend::crypto::RandomHex(16);
        // Without an id the slot stays unmapped, and the next listing tries again.
        if (id.empty()) continue;
        entry = S().slots.emplace(slot, Slot{id, ""}).first;
        stateChanged = true;
      }
      const std::string& id = entry->second.id;
      mapped.insert(id);
      bool inAccount = blueprints.count(id) && icons.count(id);
      std::string there = inAccount ? blueprints[id] + ":" + icons[id] : std::string();
      // Compares three looks: the slot's, the account's and the last agreed one. With A agreed:
      // slot A and account B means the account is newer, so Replace; slot C and account A means an
      // edit here, so Send; slot C and account B means both changed, and the slot's look is sent
      // over the account's. A doll neither in the account nor synced before is sent as new.
      if (inAccount && there == local) {
        if (entry->second.sha != local || !S().synced.count(id)) {
          entry->second.sha = local;
          S().synced.insert(id);
          stateChanged = true;
        }
      } else if (inAccount && entry->second.sha == local) {
        Replace(slot, id, blueprints[id], icons[id]);
      } else if (inAccount || !S().synced.count(id)) {
        Send(slot, local);
      }
      // Not in the account but synced before: deleted on another device; it stays here.
    }
    // Rebuilt from each successful listing; a failed one leaves the earlier offers. A doll needs
    // both files to be offered, and one whose deletion is unconfirmed is left out although its
    // files may still be listed.
    S().cloudOnly.clear();
    for (auto& [id, sha] : blueprints)
      if (icons.count(id) && !mapped.count(id) && !S().deletes.count(id)) S().cloudOnly[id] = {sha, icons[id]};
    if (stateChanged) SaveState();
    OnChanged().Invoke();
  }
  // However many Sync calls came in during the listing, one further round answers them.
  if (S().listAgain) {
    S().listAgain = false;
    Sync();
  }
}

// Fetches a doll's two files into aSlot: the icon first, so the slot fills only with the blueprint.
void FetchInto(int aSlot, const std::string& aId, const std::string& aBlueprintSha, const std::string& aIconSha,
               std::function<void(bool)> aOnDone) {
  if (S().fetching.count(aId)) return;
  S().fetching.insert(aId);
  CustomCharacterSlots::EnsureFolder();
  std::string player = S().player;
  // Shared ending for the outcomes below. The id is released before aOnDone runs, so the caller
  // can start another fetch of the same doll from there. Replace passes no aOnDone.
  auto finish = [aId, aOnDone](bool aOk) {
    S().fetching.erase(aId);
    if (aOnDone) aOnDone(aOk);
    OnChanged().Invoke();
  };
  ++S().busy;
  // Both arrive beside the slot's files first; the blueprint goes into place last.
  CloudFileTransfer::Download(
      IconName(aId), aIconSha, CustomCharacterSlots::IconPath(aSlot) + ".cloud", nullptr,
      [aSlot, aId, aBlueprintSha, player, finish](const CloudFileTransfer::Result& aIcon) {
        --S().busy;
        if (!aIcon.ok) {
          engine::Log::Warning(std::string(kLog) + "The icon of a cloud doll could not be fetched (" + aIcon.error.errorMessage + ").");
          finish(false);
          return;
        }
        ++S().busy;
        CloudFileTransfer::Download(
            BlueprintName(aId), aBlueprintSha, CustomCharacterSlots::BlueprintPath(aSlot) + ".cloud", nullptr,
            [aSlot, aId, player, finish](const CloudFileTransfer::Result& aBlueprint) {
              --S().busy;
              const std::string iconIn = CustomCharacterSlots::IconPath(aSlot) + ".cloud";
              const std::string blueprintIn = CustomCharacterSlots::BlueprintPath(aSlot) + ".cloud";
              auto text = aBlueprint.ok ? engine::Files::ReadText(blueprintIn) : std::nullopt;
              // The && order matters: text that is not a valid blueprint stops before either
              // rename, leaving the slot's own files as they were, and the blueprint moves only
              // after the icon has.
              bool ok = text && CustomCharacterBlueprint::FromJson(*text, "cloud doll") &&
                        engine::Files::Rename(iconIn, CustomCharacterSlots::IconPath(aSlot)) &&
                        engine::Files::Rename(blueprintIn, CustomCharacterSlots::BlueprintPath(aSlot));
              // After a success both names have already been renamed away; after a failure this
              // clears whatever did arrive.
              engine::Files::DeleteFile(iconIn);
              engine::Files::DeleteFile(blueprintIn);
              if (!ok) {
                engine::Log::Warning(std::string(kLog) + "A cloud doll could not be put in slot " + std::to_string(aSlot) +
                                     (aBlueprint.ok ? "." : " (" + aBlueprint.error.errorMessage + ")."));
                finish(false);
                return;
              }
              if (S().player == player) {
                // The digest is taken from the files now in place, so the next listing sees slot
                // and record as equal.
                S().slots[aSlot] = {aId, LocalSha(aSlot)};
                S().synced.insert(aId);
                S().cloudOnly.erase(aId);
                SaveState();
              }
              engine::Log::Info(std::string(kLog) + "A doll from the cloud copy is in slot " + std::to_string(aSlot) + ".");
              finish(true);
            });
      });
}

void Replace(int aSlot, const std::string& aId, const std::string& aBlueprintSha, const std::string& aIconSha) {
  FetchInto(aSlot, aId, aBlueprintSha, aIconSha, nullptr);
}

// Its initialiser runs at program start and registers the hook that puts the whole state back to
// empty.
const bool registered = [] {
  engine::AddServiceResetHook("CloudDolls", [] { S() = State{}; });
  return true;
}();

}  // namespace

void Sync() {
  if (!Connect()) {
    // Clearing the player makes the next Connect read dolls.json again, even for the same account.
    // Listeners are told because the offers have gone.
    if (!S().player.empty()) {
      S().cloudOnly.clear();
      S().player.clear();
      OnChanged().Invoke();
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

std::string CloudDollForSlot(int aSlot) {
  if (!CustomCharacterSlots::IsValidSlot(aSlot) || CustomCharacterSlots::IsSlotFilled(aSlot) || S().player.empty())
    return {};
  // The k-th free slot offers the k-th doll only the account has.
  int free = 0;
  // Counts the free slots before this one. With slot 0 filled and 1 and 2 free, slot 2 gets free =
  // 1, so the loop below passes the first id and returns the second, in the map's id order. With
  // fewer dolls than free slots, the later slots get an empty id.
  for (int slot = 0; slot < aSlot; ++slot)
    if (!CustomCharacterSlots::IsSlotFilled(slot)) ++free;
  for (auto& [id, sha] : S().cloudOnly)
    if (free-- == 0) return id;
  return {};
}

void Fetch(int aSlot, std::function<void(bool)> aOnDone) {
  std::string id = CloudDollForSlot(aSlot);
  auto it = S().cloudOnly.find(id);
  if (id.empty() || it == S().cloudOnly.end() || !Connect()) {
    // A refusal is answered through the main-thread queue, not from inside this call.
    if (aOnDone) engine::MainThread::Post([aOnDone] { aOnDone(false); });
    return;
  }
  FetchInto(aSlot, id, it->second.first, it->second.second, std::move(aOnDone));
}

void SlotDeleted(int aSlot) {
  bool connected = Connect();
  if (!connected) {
    // Signed out: a doll the last account had leaves it at the next sign-in, rather than coming back.
    std::string last = CloudFileTransfer::LastPlayerId();
    if (last.empty()) return;
    LoadState(last);
  }
  auto it = S().slots.find(aSlot);
  if (it == S().slots.end()) return;
  // When connected, the id is queued even if no upload was confirmed, as one may be under way.
  // Signed out, only a doll known to have been in the account needs deleting there.
  if (connected || S().synced.count(it->second.id)) S().deletes.insert(it->second.id);
  S().slots.erase(it);
  // Saved before anything is sent, so a deletion cut short is still on record for the next Sync.
  SaveState();
  if (connected) SendDeletes();
}

engine::Event<>& OnChanged() { return *S().changed; }
bool IsBusy() { return S().busy > 0 || CloudFileTransfer::PendingJobs() > 0; }

void Register() {
  using Tessaro::PlayFab::PlayFabManager;
  // A login or a link change can bring in a different player, so both lead to a full Sync, handed
  // to the main thread.
  PlayFabManager::OnPlayFabLogin().AddListener([](const auto&) { engine::MainThread::Post([] { Sync(); }); });
  PlayFabManager::OnPlayFabLinkChanged().AddListener([](const auto&...) { engine::MainThread::Post([] { Sync(); }); });
}

}  // namespace CloudDolls
