// Plain text content ("SeriesList", translations, inventories): shared by the built-in resources and
// the content bundles, so code that uses both sees one type.
#pragma once

#include <string>

namespace engine {

struct TextAsset {
  std::string name;
  std::string text;
};

}  // namespace engine
