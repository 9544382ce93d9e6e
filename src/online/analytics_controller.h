// Installs the analytics loggers when created: the debug log and the back-end always, Firebase on
// the production title, or on the development title when logDevEvents is set. The first controller
// of the run installs; later ones only cause AnalyticsManager's warning.
#pragma once

#include <memory>
#include <vector>

#include "engine/object.h"
#include "online/analytics_manager.h"

namespace Tessaro::Analytics {

class AnalyticsController : public engine::Component {
 public:
  bool logDevEvents = false;
  std::vector<std::shared_ptr<IEventLogger>> loggers;

  void Awake() override;
};

}  // namespace Tessaro::Analytics
