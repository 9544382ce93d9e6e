// The hash file "hashes.json" of a published content folder: every bundle of the release with a hash
// (an opaque version mark) and its size in bytes, as three parallel arrays. The download side reads it
// into its hash table; HashFileGenerator writes it when content is built.
// Beyond the three arrays, the builder also publishes "fileHashes": the SHA-256 of each file's bytes
// (64 hex digits), so that a device can tell a download that arrived whole from one that did not (the
// hashes are version marks, not file digests). Readers that know only the three arrays still read it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/serializable_pair.h"

struct AssetBundleHashData {
  std::vector<std::string> names;
  std::vector<std::string> hashes;
  std::vector<int64_t> fileSizes;
  // Parallel to names; empty in files written without it.
  std::vector<std::string> fileHashes;

  // Fills aDictionary (emptied first) over the entries present in both names and hashes. Server data:
  // a name given twice, an unsafe name or a missing size makes the whole file invalid (false, with a
  // warning, and the dictionary left empty) instead of half read.
  bool GetDictionary(std::map<std::string, StringLongtPair>& aDictionary) const;
  // The same, also filling aFileHashes (emptied first) with the file digest of each entry that has a
  // well-formed one.
  bool GetDictionary(std::map<std::string, StringLongtPair>& aDictionary, std::map<std::string, std::string>& aFileHashes) const;
  // Replaces the arrays with the entries in the order given.
  void SetData(const std::vector<std::pair<std::string, StringLongtPair>>& aEntries);
  void SetData(const std::map<std::string, StringLongtPair>& aDictionary);

  // The indented JSON text written to "hashes.json" (keys names, hashes, fileSizes, 4-space indent).
  std::string ToJson() const;
  // Any JSON text with the three keys; none (with a warning) when the text is not such an object.
  static std::optional<AssetBundleHashData> FromJson(const std::string& aText);
};
