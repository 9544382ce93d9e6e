// The dance game's saved record, kept inside the save file as "saveFile_DanceData".
#pragma once

namespace DoruvEDed {

struct DoruvEDedData {
  int highScore = 0;
  int highestRound = 0;
  bool hasFirstLoggedIn = false;

  bool operator==(const DoruvEDedData&) const = default;
};

}  // namespace DoruvEDed
