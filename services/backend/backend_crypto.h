// Crypto helpers of the back-end (OpenSSL libcrypto): random tokens, digests and password hashes.
#pragma once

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

}  // namespace services::backend::crypto
