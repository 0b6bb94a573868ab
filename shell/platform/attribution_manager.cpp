#include "shell/platform/attribution_manager.h"

#include "engine/runtime/scene_object.h"

void AttributionManager::TrackRichEvent(const std::string&, const std::map<std::string, std::string>&) {}

void AttributionManager::OnFirstRun() {
  Instance = Owner().GetComponent<AttributionManager>();
  Owner().KeepAliveAcrossLoads();
}

void AttributionManager::OnDestroy() {
  if (Instance.Get() == this) Instance = {};
}
