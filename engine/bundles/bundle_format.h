// Names fixed by the bundle file format (docs/bundle-format.md), shared by the reader and the writer.
#pragma once

namespace engine::BundleFormat {

// The index entry every bundle starts with.
inline constexpr const char* kIndexEntry = "index.json";
inline constexpr int kVersion = 1;
// Every entry carries this modification time (1 January 2020, 00:00, as DOS date and time), so the
// same content always gives the same bytes.
inline constexpr unsigned kDosDate = ((2020 - 1980) << 9) | (1 << 5) | 1;
inline constexpr unsigned kDosTime = 0;

}  // namespace engine::BundleFormat
