/*
 * Computes SHA-256 through OpenSSL's EVP interface and writes digests as text. One context,
 * allocated in the constructor and freed in the destructor, serves Hash and HashFile in turn; both
 * restart it, so no state carries over between calls.
 */
#include "core/sha256_hasher.h"

#include <openssl/evp.h>

#include <cstdio>
#include <vector>

Sha256Hasher::Sha256Hasher() : context(EVP_MD_CTX_new()) {}

Sha256Hasher::~Sha256Hasher() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context)); }

Sha256Hasher::Digest Sha256Hasher::Hash(const void* aData, size_t aSize) {
  auto* ctx = static_cast<EVP_MD_CTX*>(context);
  Digest digest{};
  unsigned int length = 0;
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, aData, aSize);
  EVP_DigestFinal_ex(ctx, digest.data(), &length);
  return digest;
}

std::optional<Sha256Hasher::Digest> Sha256Hasher::HashFile(const std::string& aPath) {
  FILE* file = std::fopen(aPath.c_str(), "rb");
  if (!file) return std::nullopt;
  auto* ctx = static_cast<EVP_MD_CTX*>(context);
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<unsigned char> buffer(1 << 16);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) EVP_DigestUpdate(ctx, buffer.data(), n);
  // A read of 0 bytes means either end of file or an error; ferror tells them apart and must be
  // asked before fclose ends the stream.
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest.data(), &length);
  if (failed) return std::nullopt;
  return digest;
}

std::string Sha256Hasher::ToDecimalString(const Digest& aDigest) {
  std::string out;
  // 32 bytes of at most three decimal digits each: 96 characters at most.
  out.reserve(96);
  for (uint8_t b : aDigest) out += std::to_string(b);
  return out;
}

std::string Sha256Hasher::ToHexString(const Digest& aDigest) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (uint8_t b : aDigest) {
    // High half first: byte 167 gives 10 and 7, written "a7".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}
