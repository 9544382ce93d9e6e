// Crypto helpers of the back-end (OpenSSL libcrypto): random tokens, digests and password hashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace services::backend::crypto {

// aBytes random bytes from the system's secure generator, as lowercase hex; empty if it failed.
std::string RandomHex(int aBytes);
std::vector<unsigned char> RandomBytes(int aBytes);
std::string Sha256Hex(const std::string& aData);
std::string HmacSha256Hex(const std::string& aKey, const std::string& aData);
// PBKDF2-HMAC-SHA256, 32 bytes.
std::vector<unsigned char> Pbkdf2(const std::string& aPassword, const std::vector<unsigned char>& aSalt,
                                  int aIterations);
// Compares without leaking where the first difference is.
bool ConstantTimeEquals(const std::vector<unsigned char>& aLeft, const std::vector<unsigned char>& aRight);
bool ConstantTimeEquals(const std::string& aLeft, const std::string& aRight);

// Standard base64 (with padding), and back; none when the text is not base64.
std::string Base64Encode(const std::string& aBytes);
bool Base64Decode(const std::string& aText, std::string& aBytes);

// A SHA-256 over data that arrives in pieces.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void Add(const void* aData, std::size_t aSize);
  // Lower-case hex of everything added.
  std::string FinishHex();

 private:
  void* context;
};

}  // namespace services::backend::crypto
