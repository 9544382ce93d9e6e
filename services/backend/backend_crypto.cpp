/*
 * Wraps OpenSSL to produce random tokens, digests, derived password keys and base64 text. The free
 * functions keep no state between calls, and digests leave as lowercase hex through one shared
 * helper. The stream class instead owns a digest context from construction to destruction: data
 * goes in through Add, and FinishHex ends the digest. Random generation and key derivation report
 * failure as an empty result, which callers have to test for.
 */
#include "services/backend/backend_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cctype>

namespace services::backend::crypto {
namespace {
std::string Hex(const unsigned char* aData, size_t aSize) {
  // Two digits per byte, high half first: 0x3a gives '3' (0x3a >> 4 = 3) and then 'a' (0x3a & 15 =
  // 10).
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
  // Returning the buffer after a failure would hand out its initial zero bytes as if they were
  // random.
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
  // Sizes are compared first because CRYPTO_memcmp reads the same count from both sides. Empty
  // never matches empty, so two failed Pbkdf2 results do not count as equal.
  return aLeft.size() == aRight.size() && !aLeft.empty() && CRYPTO_memcmp(aLeft.data(), aRight.data(), aLeft.size()) == 0;
}

bool ConstantTimeEquals(const std::string& aLeft, const std::string& aRight) {
  return aLeft.size() == aRight.size() && CRYPTO_memcmp(aLeft.data(), aRight.data(), aLeft.size()) == 0;
}

std::string Base64Encode(const std::string& aBytes) {
  // Four characters for each started group of three: 4 bytes give 4 * ((4 + 2) / 3) = 8.
  // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((aBytes.size() + 2) / 3), '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(aBytes.data()), static_cast<int>(aBytes.size()));
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return out;
}

bool Base64Decode(const std::string& aText, std::string& aBytes) {
  aBytes.clear();
  if (aText.size() % 4 != 0) return false;
  if (aText.empty()) return true;
  // EVP_DecodeBlock tolerates white space around the text, so it is refused here.
  for (char c : aText)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) return false;
  std::string out(aText.size() / 4 * 3, '\0');
  int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(aText.data()), static_cast<int>(aText.size()));
  if (written < 0) return false;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t padding = 0;
  if (aText.back() == '=') ++padding;
  if (aText.size() > 1 && aText[aText.size() - 2] == '=') ++padding;
  // "QQ==" decodes to 3 bytes with 2 of padding, which leaves the single byte 'A'.
  out.resize(static_cast<std::size_t>(written) - padding);
  aBytes = std::move(out);
  return true;
}

Sha256Stream::Sha256Stream() : context(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context), EVP_sha256(), nullptr);
}
Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context)); }
void Sha256Stream::Add(const void* aData, std::size_t aSize) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context), aData, aSize);
}
std::string Sha256Stream::FinishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // This finalises the context, so nothing may be added afterwards and a second digest needs a new
  // object.
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context), digest, &size);
  return Hex(digest, size);
}

}  // namespace services::backend::crypto
