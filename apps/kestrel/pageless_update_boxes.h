#pragma once

#include <memory>
#include <optional>
#include <string>

#include "shell/core/controller.h"

namespace Kestrel::app {

// With --skip-launch there is no launch page, and so nothing shows the boxes
// of the update (the game manager's "ErrorMessage" and "IOErrorMessage"): a
// run would wait for ever on a box nobody can see. This view takes them in
// the page's place while no launch page is there (a page built by a restart
// shows its own) and keeps the first one's text, for the run to end on.
//
// It leaves the controller it registered with when it goes, even when a
// restart has made another one since.
//
// Threads: main thread, where the game manager sends its boxes.
class PagelessUpdateBoxes final : public IView {
 public:
  PagelessUpdateBoxes();
  ~PagelessUpdateBoxes() override;
  PagelessUpdateBoxes(const PagelessUpdateBoxes&) = delete;
  PagelessUpdateBoxes& operator=(const PagelessUpdateBoxes&) = delete;

  void OnMessage(IMessage& message) override;
  // The text of the first box that went unshown, if one did.
  const std::optional<std::string>& Unshown() const { return unshown_; }

 private:
  std::shared_ptr<Controller> controller_;
  std::optional<std::string> unshown_;
};

}  // namespace Kestrel::app
