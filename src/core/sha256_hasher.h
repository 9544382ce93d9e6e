// SHA-256 over files and texts, with digests written as decimal hash strings: each of the 32 digest
// bytes as an unsigned decimal number without leading zeros or separators, in digest order (a digest
// that begins 0, 10, 255 gives "010255..."). That rendering is what the bundle store keeps in its
// preference keys and what the hash file carries for the platform bundle, so it must not change.
// One hasher is owned by the bundle store; any thread may use its own hasher.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class Sha256Hasher {
 public:
  using Digest = std::array<uint8_t, 32>;
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  Digest Hash(const void* aData, size_t aSize);
  // The digest of a file's bytes, read in pieces; none when it cannot be read.
  std::optional<Digest> HashFile(const std::string& aPath);

  static std::string ToDecimalString(const Digest& aDigest);
  // The digest as 64 lower-case hexadecimal digits.
  static std::string ToHexString(const Digest& aDigest);

 private:
  void* context;  // EVP_MD_CTX*
};
