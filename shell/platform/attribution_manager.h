#pragma once

#include <map>
#include <string>

#include "engine/runtime/component.h"

// Stands for the mobile attribution service; event reporting has no effect
// in this build. Placed in a scene, it lives across scene loads.
//
// Main thread only. `Instance` is the live component from its first run until
// it is destroyed: a weak handle, so it never points at a freed component.
class AttributionManager : public engine::Component {
 public:
  static inline engine::ComponentRef<AttributionManager> Instance;

  static void TrackRichEvent(const std::string& eventName, const std::map<std::string, std::string>& eventValues);

  void OnFirstRun() override;
  void OnDestroy() override;
};
