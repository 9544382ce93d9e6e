// One saved movie as one archive (libzip), the form it takes in the cloud copy: every file directly
// in the movie's folder, stored under its own name. Unpacking is outside input: only names a movie
// folder can hold (no folders, no "..", nothing hidden) are taken, within a size limit, into a
// fresh folder beside the target that is renamed into place only when it is whole, so a damaged
// archive never leaves a half movie where the list looks.
// Any thread (the cloud copy packs and unpacks on its transfer thread).
#pragma once

#include <string>

namespace MovieArchive {

// Writes aArchivePath (whole: temporary file, then rename) from the files in aMovieFolder.
bool Pack(const std::string& aMovieFolder, const std::string& aArchivePath, std::string& aError);
// Makes aMovieFolder (which must not exist yet) from the archive.
bool Unpack(const std::string& aArchivePath, const std::string& aMovieFolder, std::string& aError);

}  // namespace MovieArchive
