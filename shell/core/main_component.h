#pragma once

#include "engine/runtime/component.h"

namespace Kestrel {

// The entry component on the scene object "GameManager". When it first runs
// it clears any previous facade, makes a new one and starts it up, so a
// facade never survives a run of Main. When that scene object is destroyed,
// after the OnDestroy of every component on it (the managers' included), the
// facade and the controller singletons are cleared, which drops every
// command and view registration. Main thread.
class Main : public engine::Component {
 public:
  void OnFirstRun() override;
};

}  // namespace Kestrel
