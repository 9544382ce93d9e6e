// DollLook: what a recorded movie keeps of a designed doll so that playback can dress it again (its
// colours and the bundles and names of its hair and outfit). Blueprints convert to and from it; the
// recording storage writes it into segment indexes. Plain data, any thread.
#pragma once

#include <string>

#include "engine/math.h"

struct DollLook {
  engine::Color skinColor, eyeColor, eyeBrowColor, lipColor, makeupColor;
  std::string hairContentAssetBundle, hairContentId, clothingContentAssetBundle, clothingContentId;
};
