// The back-end's storage: players, their linked identities, user-name credentials, sessions, user
// data, title data, player events, push tokens, content settings and the sign-in stand-in's codes.
// Used by the operation handlers (BackendService) both inside pomzee-backend and in the app's
// embedded back-end.
//
// Two stores stand behind this one interface, picked by the database address (Open): a SQLite file
// (the default: one machine, the embedded back-end, tests) and a PostgreSQL server
// ("postgresql://…"), which several pomzee-backend instances share. Everything a request needs lives
// in the database, so any instance answers any request: a ticket issued by one instance is accepted
// by all, and content addresses are signed with a secret the instances share.
//
// Secrets never sit in the clear: passwords are PBKDF2 hashes with a per-user salt, tickets, sign-in
// codes and linked identifiers (device ids, Google ids) are kept only as digests.
// Every multi-step change (linking, login-or-create, registration) is one transaction, so two
// instances racing on the same identity give the answers one would.
//
// Player files (the cloud copy of what a player made) are kept in the database too, in chunks, so
// that every instance serves them: an upload is a pending record that grows part by part (and
// survives a cut connection, to be resumed), becoming the visible file only when it is whole.
//
// Failures: a store call that could not reach its database logs, answers its "nothing" value and
// counts the failure on the calling thread (ThreadFailures), so that the handlers answer with an
// error instead of mistaking an outage for "not found".
// Thread-safe: calls may come from any number of threads.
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

// How a store is opened (outside the class so that it can be a default argument inside it).
struct BackendStoreOptions {
  // PostgreSQL: connections kept open by this process (requests beyond wait for one).
  int connections = 8;
};

class BackendStore {
 public:
  using OpenOptions = BackendStoreOptions;
  // Opens (creating, and bringing its schema up to date) the store named by aDatabase: a
  // "postgresql://" or "postgres://" address, or else a SQLite file. None, with a log line, when it
  // cannot be opened.
  static std::unique_ptr<BackendStore> Open(const std::string& aDatabase, const OpenOptions& aOptions = {});
  static bool IsPostgresAddress(const std::string& aDatabase);
  // The address with any password replaced by "***", for logs.
  static std::string RedactedAddress(const std::string& aDatabase);

  virtual ~BackendStore();
  BackendStore(const BackendStore&) = delete;
  BackendStore& operator=(const BackendStore&) = delete;

  // Where the data lives, for logs (never with a password).
  const std::string& location() const { return databaseLocation; }
  // Store failures seen on the calling thread so far (see the note at the top).
  static std::uint64_t ThreadFailures();

  // --- settings ---------------------------------------------------------------------------------
  int ticketLifetimeSeconds = 24 * 3600;
  int passwordIterations = 310000;
  int contentUrlLifetimeSeconds = 3600;
  std::size_t maxUserDataValueBytes = 1 << 20;
  // Milliseconds since the Unix epoch; tests move it.
  std::function<std::int64_t()> clock;
  std::int64_t NowMs() const { return clock(); }
  // Keys content signatures. Instances (and any front server that checks signatures) must share it;
  // empty: a random secret kept in the database.
  void SetContentSecret(const std::string& aSecret);

  // --- players and identities -------------------------------------------------------------------
  std::string CreatePlayer();
  virtual bool PlayerExists(const std::string& aPlayerId) = 0;
  std::optional<std::string> FindIdentity(IdentityProvider aProvider, const std::string& aExternalId);
  enum class LinkOutcome { Linked, AlreadyLinkedHere, ClaimedByOther, AccountHasOther, Failed };
  // Links an identity; aOnePerAccount refuses (or, forced, replaces) a different identity of the
  // same provider on this player; aForce moves an identity held by another player.
  LinkOutcome LinkIdentity(const std::string& aPlayerId, IdentityProvider aProvider, const std::string& aExternalId,
                           bool aForce, bool aOnePerAccount);
  // Removes the player's identity of that provider (one given identity, or every one when empty);
  // false when there was none.
  bool UnlinkIdentity(const std::string& aPlayerId, IdentityProvider aProvider, const std::string& aExternalId = {});
  struct IdentityLogin {
    enum class Outcome { Found, Created, NotFound, Failed } outcome = Outcome::Failed;
    std::string playerId;
  };
  // The player holding the identity; when none does and aCreate is set, a new player linked to it
  // (named aDisplayName when given), in one transaction: concurrent calls for one new identity
  // all end on the same player, and exactly one of them reports Created.
  IdentityLogin LoginWithIdentity(IdentityProvider aProvider, const std::string& aExternalId, bool aCreate,
                                  const std::string& aDisplayName = {});
  virtual std::vector<IdentityProvider> LinkedProviders(const std::string& aPlayerId) = 0;
  virtual std::optional<std::string> DisplayName(const std::string& aPlayerId) = 0;
  virtual void SetDisplayName(const std::string& aPlayerId, const std::string& aName) = 0;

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
  virtual UserDataMap GetUserData(const std::string& aPlayerId, const std::vector<std::string>& aKeys) = 0;
  virtual bool UpdateUserData(const std::string& aPlayerId, const std::map<std::string, std::string>& aData,
                              UserDataPermission aPermission) = 0;
  virtual std::map<std::string, std::string> GetTitleData(const std::vector<std::string>& aKeys) = 0;
  virtual bool SetTitleData(const std::string& aKey, const std::string& aValue) = 0;
  // The new event's id (0 when it failed).
  virtual std::int64_t AppendEvent(const std::string& aPlayerId, const std::string& aName,
                                   const std::string& aBodyJson) = 0;
  virtual std::int64_t EventCount(const std::string& aPlayerId) = 0;
  virtual bool SetPushToken(const std::string& aPlayerId, const std::string& aToken) = 0;
  virtual std::optional<std::string> PushToken(const std::string& aPlayerId) = 0;

  // --- player files -----------------------------------------------------------------------------
  // Bytes one player may keep (whole files plus uploads in progress).
  std::int64_t fileQuotaBytes = 200ll << 20;
  // Largest part an upload or a download moves in one request.
  std::int64_t maxFilePartBytes = 1 << 20;
  // Uploads left unfinished this long are dropped (their bytes no longer count).
  std::int64_t staleUploadMs = 7ll * 24 * 3600 * 1000;
  struct PlayerFile {
    std::string name;
    std::int64_t size = 0;
    std::string sha256;  // lower-case hex
    std::string label;   // a short text the app shows before the file is fetched (a movie's title)
    std::int64_t updatedMs = 0;
  };
  struct FileUpload {
    std::string uploadId;
    PlayerFile file;        // what the finished upload becomes
    std::int64_t received = 0;
  };
  virtual std::vector<PlayerFile> ListPlayerFiles(const std::string& aPlayerId) = 0;
  // Bytes the player's files and unfinished uploads hold.
  virtual std::int64_t PlayerFileBytes(const std::string& aPlayerId) = 0;
  enum class UploadStart { Started, Resumed, OverQuota, Failed };
  // Starts an upload of aFile, or resumes the unfinished one of the same name, size and digest.
  // Any other unfinished upload of that name is dropped. Refuses (OverQuota) when the player's
  // bytes, less a file of that name it replaces, plus aFile.size would pass aQuotaBytes. One
  // transaction; aOut holds the upload (with the bytes received so far).
  virtual UploadStart BeginFileUpload(const std::string& aPlayerId, const PlayerFile& aFile, const std::string& aNewUploadId,
                                      std::int64_t aQuotaBytes, FileUpload& aOut) = 0;
  // The player's own unfinished upload (another player's id answers none).
  virtual std::optional<FileUpload> FindFileUpload(const std::string& aPlayerId, const std::string& aUploadId) = 0;
  enum class PartOutcome { Appended, WrongOffset, NotFound, Failed };
  // Appends bytes at aOffset, which must be where the upload stands (one transaction).
  virtual PartOutcome AppendFileUploadPart(const std::string& aPlayerId, const std::string& aUploadId,
                                           std::int64_t aOffset, const std::string& aBytes) = 0;
  // The upload's chunks in order, handed to aSink (false from aSink stops); false when it failed.
  virtual bool ReadFileUpload(const std::string& aUploadId, const std::function<bool(const std::string&)>& aSink) = 0;
  // Makes a whole upload the player's file of its name (replacing an older one) in one transaction.
  virtual bool CommitFileUpload(const std::string& aPlayerId, const std::string& aUploadId) = 0;
  // Drops an unfinished upload and its bytes.
  virtual bool DropFileUpload(const std::string& aPlayerId, const std::string& aUploadId) = 0;
  // aLength bytes from aOffset of the player's own file (fewer at its end); none when it has no such file.
  virtual std::optional<PlayerFile> ReadPlayerFile(const std::string& aPlayerId, const std::string& aName,
                                                   std::int64_t aOffset, std::int64_t aLength, std::string& aBytes) = 0;
  // False when the player had no such file (or it failed: see ThreadFailures).
  virtual bool DeletePlayerFile(const std::string& aPlayerId, const std::string& aName) = 0;

  // --- content ----------------------------------------------------------------------------------
  // Folder of downloadable content (kept in the database).
  std::string ContentFolder() { return Meta("content_folder"); }
  bool SetContentFolder(const std::string& aFolder) { return SetMeta("content_folder", aFolder); }
  // Signature of a content address valid until aExpiresMs; VerifyContent checks it and the time.
  std::string SignContent(const std::string& aKey, std::int64_t aExpiresMs) const;
  bool VerifyContent(const std::string& aKey, std::int64_t aExpiresMs, const std::string& aSignature) const;

  // --- the sign-in stand-in's one-time codes (kept as digests) ----------------------------------
  struct SignInCode {
    std::string googleId;
    std::string displayName;
    std::int64_t expiresMs = 0;
  };
  virtual bool PutSignInCode(const std::string& aCodeDigest, const SignInCode& aCode) = 0;
  // Takes the code out (so it serves once, even under concurrent redeems); none when unknown.
  virtual std::optional<SignInCode> TakeSignInCode(const std::string& aCodeDigest) = 0;

 protected:
  BackendStore();
  // Connects and brings the schema up to date; then the secrets are read. False: not usable.
  virtual bool Setup(std::string& aError) = 0;
  // Records a store failure on the calling thread, with a log line.
  static void NoteFailure(const std::string& aWhat);

  struct Credentials {
    std::string playerId;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> hash;
    int iterations = 0;
  };
  // Storage steps behind the public calls above; identities arrive as digests, tickets as digests.
  virtual std::string Meta(const std::string& aKey) = 0;
  virtual bool SetMeta(const std::string& aKey, const std::string& aValue) = 0;
  // The stored value of aKey, storing aCandidate first when there is none (empty: failed).
  virtual std::string MetaOrInsert(const std::string& aKey, const std::string& aCandidate) = 0;
  virtual bool InsertPlayer(const std::string& aPlayerId) = 0;
  virtual std::optional<std::string> IdentityOwner(int aProvider, const std::string& aDigest) = 0;
  virtual LinkOutcome LinkDigest(const std::string& aPlayerId, int aProvider, const std::string& aDigest, bool aForce,
                                 bool aOnePerAccount) = 0;
  virtual bool UnlinkDigest(const std::string& aPlayerId, int aProvider, const std::string& aDigest) = 0;
  // Login-or-create on a digest; aNewPlayerId is the id a new player takes.
  virtual IdentityLogin LoginDigest(int aProvider, const std::string& aDigest, bool aCreate,
                                    const std::string& aNewPlayerId, const std::string& aDisplayName) = 0;
  // A new player with these credentials and the user name as display name; false when the name is taken.
  virtual bool InsertCredentials(const std::string& aPlayerId, const std::string& aUsername,
                                 const Credentials& aCredentials) = 0;
  virtual std::optional<Credentials> FindCredentials(const std::string& aUsername) = 0;
  virtual bool InsertSession(const std::string& aTicketDigest, const std::string& aPlayerId, std::int64_t aExpiresMs) = 0;
  virtual std::optional<std::string> SessionOwner(const std::string& aTicketDigest) = 0;

  // A fresh player id (8 random bytes, upper-case hex); empty when the generator failed.
  static std::string NewPlayerId();
  std::string databaseLocation;

 private:
  bool ReadSecrets();
  std::string IdentityDigest(IdentityProvider aProvider, const std::string& aExternalId) const;
  std::string secret;         // keys the identity digests; random per database
  std::string contentSecret;  // keys content signatures
};

}  // namespace services::backend
