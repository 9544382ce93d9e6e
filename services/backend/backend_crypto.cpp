#include "services/backend/backend_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace services::backend::crypto {
namespace {
std::string Hex(const unsigned char* aData, size_t aSize) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(aSize * 2);
  for (size_t i = 0; i < aSize; ++i) {
    out.push_back(digits[aData[i] >> 4]);
    out.push_back(digits[aData[i] & 15]);
  }
  return out;
}
}  // namespace

std::vector<unsigned char> RandomBytes(int aBytes) {
  std::vector<unsigned char> out(static_cast<size_t>(aBytes));
  if (RAND_bytes(out.data(), aBytes) != 1) return {};
  return out;
}

std::string RandomHex(int aBytes) {
  auto bytes = RandomBytes(aBytes);
  return bytes.empty() ? std::string() : Hex(bytes.data(), bytes.size());
}

std::string Sha256Hex(const std::string& aData) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(aData.data(), aData.size(), digest, &size, EVP_sha256(), nullptr);
  return Hex(digest, size);
}

std::string HmacSha256Hex(const std::string& aKey, const std::string& aData) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), aKey.data(), static_cast<int>(aKey.size()), reinterpret_cast<const unsigned char*>(aData.data()),
       aData.size(), digest, &size);
  return Hex(digest, size);
}

std::vector<unsigned char> Pbkdf2(const std::string& aPassword, const std::vector<unsigned char>& aSalt,
                                  int aIterations) {
  std::vector<unsigned char> out(32);
  if (PKCS5_PBKDF2_HMAC(aPassword.data(), static_cast<int>(aPassword.size()), aSalt.data(),
                        static_cast<int>(aSalt.size()), aIterations, EVP_sha256(), static_cast<int>(out.size()),
                        out.data()) != 1)
    return {};
  return out;
}

bool ConstantTimeEquals(const std::vector<unsigned char>& aLeft, const std::vector<unsigned char>& aRight) {
  return aLeft.size() == aRight.size() && !aLeft.empty() && CRYPTO_memcmp(aLeft.data(), aRight.data(), aLeft.size()) == 0;
}

bool ConstantTimeEquals(const std::string& aLeft, const std::string& aRight) {
  return aLeft.size() == aRight.size() && CRYPTO_memcmp(aLeft.data(), aRight.data(), aLeft.size()) == 0;
}

}  // namespace services::backend::crypto
