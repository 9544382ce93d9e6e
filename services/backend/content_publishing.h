// Publishing a content folder on the back-end: the folder the content builder wrote becomes the
// back-end's content storage, and the title data it names (its "title_data.json": the content-folder
// keys, each naming the folder of the current release) is stored with it. pomzee-backend's
// --content-dir and the app's embedded back-end both publish this way, so they serve alike.
#pragma once

#include <string>

namespace services::backend {

class BackendStore;

// The name of the title-data file at the root of a published content folder.
inline constexpr const char* kPublishedTitleDataFile = "title_data.json";

// Sets aFolder as the content folder and stores every string entry of its title-data file (a file
// without one publishes the folder alone). False, with a log line, when the file is there but not a
// JSON object of strings, or the store refuses.
bool PublishContentFolder(BackendStore& aStore, const std::string& aFolder);

// Publishes one file into the content storage under aKey (a picture "Marketing/<name>.png", say):
// the file is copied, whole, to that place in the content folder, replacing any earlier one. False,
// with the reason in aError, when there is no content folder, the key is not a safe key, or the
// file cannot be read or written.
bool PutContentFile(BackendStore& aStore, const std::string& aKey, const std::string& aSourcePath, std::string& aError);

// A content key as clients send it, in the form the folder layout names: a doubled "/" (a key built
// with an empty path piece) counts as one. Empty when what is left is not a safe key (an absolute
// path stays refused).
std::string NormalizeContentKey(const std::string& aKey);

}  // namespace services::backend
