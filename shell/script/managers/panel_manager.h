#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/runtime/handle.h"
#include "engine/runtime/task.h"
#include "shell/core/base.h"

namespace Kestrel {

// Creates the game's UI panels, registered as "PanelManager". A request for
// panel P of bundle B opens B through the resource manager, loads the
// template "PPanel" (at once, or asynchronously), and at the end of that
// frame makes it a top-level object named "PPanel" on the layer "Default"
// at the origin with scale 1, refitting its design root to the fit chosen
// at launch when `Global::modifyFit` is set. At the end of the next frame it
// adds a LuaBehaviour (whose "Awake" reaches the script table PPanel then),
// initialised with the bundle, and calls `func(panel)`; the table's "Start"
// follows on the frame after.
//
// A panel created with one name (B equal to P) owns its bundle: destroying
// the panel's behaviour unloads it. A missing template logs "Failed to load
// panel - PPanel" through Util::Log and `func` is never called; a bundle
// that cannot be opened ends the request with an error in the engine log.
//
// Callbacks run on the main thread in the end-of-frame step. Requests are
// tasks of this component: destroying it ends them and no callback follows.
// Main thread only.
class PanelManager : public Manager {
 public:
  using PanelCallback = std::function<void(const engine::ObjectRef& panel)>;

  void CreatePanel(const std::string& name, PanelCallback func);
  void CreatePanel(const std::string& bundleName, const std::string& panelName, PanelCallback func);
  void CreatePanelAsync(const std::string& name, PanelCallback func);
  void CreatePanelAsync(const std::string& bundleName, const std::string& panelName, PanelCallback func);

 private:
  engine::Task StartCreatePanel(std::string bundleName, std::string panelName, bool async, PanelCallback func);
};

}  // namespace Kestrel
