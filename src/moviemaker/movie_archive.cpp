/*
 * Packs a movie's folder into a zip archive and unpacks such an archive into a new folder. Both
 * directions build their result under a temporary name beside the destination and rename it at the
 * end, so the final name appears only after the work before it has succeeded. IsPlainName is the
 * rule they share: Pack skips a file whose name fails it, while Unpack refuses the whole archive.
 * Errors come back as false with the reason in aError.
 */
#include "moviemaker/movie_archive.h"

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace MovieArchive {
namespace {

namespace fs = std::filesystem;

// 512 shifted left by 20 bits is 536,870,912 bytes, compared with the unpacked sizes the entries
// declare.
constexpr std::uint64_t kMaxMovieBytes = 512ull << 20;
constexpr std::int64_t kMaxEntries = 4096;

bool IsPlainName(const std::string& aName) {
  // The test for a leading dot covers ".", ".." and hidden files at once.
  if (aName.empty() || aName.size() > 255 || aName.front() == '.') return false;
  // Unsigned, so that the bytes of UTF-8 letters, 0x80 and above, are not taken for negative
  // values below 0x20.
  for (unsigned char c : aName)
    if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == 0x7f) return false;
  return true;
}

}  // namespace

bool Pack(const std::string& aMovieFolder, const std::string& aArchivePath, std::string& aError) {
  std::error_code ec;
  if (!fs::is_directory(aMovieFolder, ec)) {
    aError = aMovieFolder + " is not a folder";
    return false;
  }
  fs::create_directories(fs::path(aArchivePath).parent_path(), ec);
  const std::string temporary = aArchivePath + ".tmp";
  fs::remove(temporary, ec);
  int code = 0;
  zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    aError = "cannot create " + temporary;
    return false;
  }
  for (auto& entry : fs::directory_iterator(aMovieFolder, ec)) {
    std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || !IsPlainName(name)) continue;
    zip_source_t* source = zip_source_file(archive, entry.path().c_str(), 0, -1);
    if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      // libzip takes over the source only when the add succeeds; after a failure it still belongs
      // to this function. The error text is read before the archive is discarded.
      if (source) zip_source_free(source);
      aError = "cannot add " + name + ": " + zip_strerror(archive);
      zip_discard(archive);
      return false;
    }
  }
  if (ec) {
    aError = "cannot list " + aMovieFolder;
    zip_discard(archive);
    return false;
  }
  // libzip reads the source files and writes the archive here, so they must stay in place until
  // this call. When it fails the archive remains open and has to be discarded.
  if (zip_close(archive) != 0) {
    aError = std::string("cannot write the archive: ") + zip_strerror(archive);
    zip_discard(archive);
    fs::remove(temporary, ec);
    return false;
  }
  fs::rename(temporary, aArchivePath, ec);
  if (ec) {
    aError = "cannot put " + aArchivePath + " in place";
    return false;
  }
  return true;
}

bool Unpack(const std::string& aArchivePath, const std::string& aMovieFolder, std::string& aError) {
  std::error_code ec;
  if (fs::exists(aMovieFolder, ec)) {
    aError = aMovieFolder + " already exists";
    return false;
  }
  int code = 0;
  zip_t* archive = zip_open(aArchivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive) {
    aError = "not a readable archive";
    return false;
  }
  const fs::path target(aMovieFolder);
  // A sibling of the target, so the final rename stays within one parent folder. A folder "Movie1"
  // is built as ".Movie1.incoming".
  const fs::path incoming = target.parent_path() / ("." + target.filename().string() + ".incoming");
  // Clears what an interrupted attempt may have left, so that old files do not mix with the new
  // ones.
  fs::remove_all(incoming, ec);
  fs::create_directories(incoming, ec);
  auto fail = [&](const std::string& aWhy) {
    aError = aWhy;
    zip_discard(archive);
    fs::remove_all(incoming, ec);
    return false;
  };
  if (ec) return fail("cannot make " + incoming.string());
  zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0 || count > kMaxEntries) return fail("the archive lists too many files");
  std::uint64_t total = 0;
  std::vector<char> buffer(64 * 1024);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
        !(stat.valid & ZIP_STAT_SIZE))
      return fail("an entry cannot be read");
    std::string name = stat.name;
    if (!IsPlainName(name)) return fail("the archive holds a name no movie has: " + name);
    total += stat.size;
    if (total > kMaxMovieBytes) return fail("the archive is larger than any movie");
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (!file) return fail("cannot open " + name);
    std::ofstream out(incoming / name, std::ios::binary | std::ios::trunc);
    std::uint64_t written = 0;
    zip_int64_t got = 0;
    while ((got = zip_fread(file, buffer.data(), buffer.size())) > 0) {
      written += static_cast<std::uint64_t>(got);
      // An entry that yields more than its declared size is cut off before the excess is written;
      // one that yields less fails the comparison after the loop.
      if (written > stat.size) break;
      out.write(buffer.data(), got);
    }
    zip_fclose(file);
    // Pushes buffered bytes out first, so that a failed write shows in the stream state tested
    // below.
    out.flush();
    if (got < 0 || written != stat.size || !out) return fail("cannot unpack " + name);
  }
  // From here on fail() can no longer be used, as it would discard the archive a second time; the
  // rename failure therefore cleans up by itself.
  zip_discard(archive);
  fs::rename(incoming, target, ec);
  if (ec) {
    fs::remove_all(incoming, ec);
    aError = "cannot put " + aMovieFolder + " in place";
    return false;
  }
  return true;
}

}  // namespace MovieArchive
