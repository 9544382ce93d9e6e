// The back-end's storage on SQLite: players, their linked identities, user-name credentials,
// sessions, user data, title data, player events and push tokens. Used by the operation handlers
// (BackendService) both inside pomzee-backend and in the app's embedded back-end.
//
// Secrets never sit in the clear: passwords are PBKDF2 hashes with a per-user salt, tickets and
// linked identifiers (device ids, Google ids) are kept only as keyed digests.
// Thread-safe: one mutex around one connection, every statement with bound parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/backend/backend_types.h"

namespace services::backend {

class BackendStore {
 public:
  BackendStore();
  ~BackendStore();
  BackendStore(const BackendStore&) = delete;
  BackendStore& operator=(const BackendStore&) = delete;

  // Opens (creating) the database; false with a log line when it cannot.
  bool Open(const std::string& aPath);
  const std::string& path() const { return databasePath; }

  // --- settings ---------------------------------------------------------------------------------
  int ticketLifetimeSeconds = 24 * 3600;
  int passwordIterations = 310000;
  int contentUrlLifetimeSeconds = 3600;
  std::size_t maxUserDataValueBytes = 1 << 20;
  // Milliseconds since the Unix epoch; tests move it.
  std::function<std::int64_t()> clock;
  std::int64_t NowMs() const { return clock(); }

  // --- players and identities -------------------------------------------------------------------
  std::string CreatePlayer();
  bool PlayerExists(const std::string& aPlayerId);
  std::optional<std::string> FindIdentity(IdentityProvider aProvider, const std::string& aExternalId);
  enum class LinkOutcome { Linked, AlreadyLinkedHere, ClaimedByOther, AccountHasOther, Failed };
  // Links an identity; aOnePerAccount refuses (or, forced, replaces) a different identity of the
  // same provider on this player; aForce moves an identity held by another player.
  LinkOutcome LinkIdentity(const std::string& aPlayerId, IdentityProvider aProvider, const std::string& aExternalId,
                           bool aForce, bool aOnePerAccount);
  // Removes the player's identity of that provider (one given identity, or every one when empty);
  // false when there was none.
  bool UnlinkIdentity(const std::string& aPlayerId, IdentityProvider aProvider, const std::string& aExternalId = {});
  std::vector<IdentityProvider> LinkedProviders(const std::string& aPlayerId);
  std::optional<std::string> DisplayName(const std::string& aPlayerId);
  void SetDisplayName(const std::string& aPlayerId, const std::string& aName);

  // --- user names and passwords -----------------------------------------------------------------
  // The new player, or none when the name is taken.
  std::optional<std::string> RegisterUsername(const std::string& aUsername, const std::string& aPassword);
  // The player, or none when the name is unknown or the password wrong.
  std::optional<std::string> CheckPassword(const std::string& aUsername, const std::string& aPassword);

  // --- sessions ---------------------------------------------------------------------------------
  std::string CreateSession(const std::string& aPlayerId);
  // The player of a ticket that exists and has not expired.
  std::optional<std::string> SessionPlayer(const std::string& aTicket);

  // --- data -------------------------------------------------------------------------------------
  UserDataMap GetUserData(const std::string& aPlayerId, const std::vector<std::string>& aKeys);
  bool UpdateUserData(const std::string& aPlayerId, const std::map<std::string, std::string>& aData,
                      UserDataPermission aPermission);
  std::map<std::string, std::string> GetTitleData(const std::vector<std::string>& aKeys);
  bool SetTitleData(const std::string& aKey, const std::string& aValue);
  // The new event's id (0 when it failed).
  std::int64_t AppendEvent(const std::string& aPlayerId, const std::string& aName, const std::string& aBodyJson);
  std::int64_t EventCount(const std::string& aPlayerId);
  bool SetPushToken(const std::string& aPlayerId, const std::string& aToken);
  std::optional<std::string> PushToken(const std::string& aPlayerId);

  // --- content ----------------------------------------------------------------------------------
  // Folder of downloadable content (kept in the database).
  std::string ContentFolder();
  bool SetContentFolder(const std::string& aFolder);
  // Signature of a content address valid until aExpiresMs; VerifyContent checks it and the time.
  std::string SignContent(const std::string& aKey, std::int64_t aExpiresMs);
  bool VerifyContent(const std::string& aKey, std::int64_t aExpiresMs, const std::string& aSignature);

 private:
  std::string Meta(const std::string& aKey);
  std::string IdentityDigest(IdentityProvider aProvider, const std::string& aExternalId) const;
  struct Impl;
  std::unique_ptr<Impl> impl;
  std::string databasePath;
  std::string secret;  // keys the identity digests and content signatures; random per database
};

}  // namespace services::backend
