#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "shell/core/base.h"

// The debug overlay view, attached to "GlobalGenerator" at start-up when that
// object exists. It registers "UpdateMessage", "UpdateExtract",
// "UpdateDownload" and "UpdateProgress", keeps the last text it received and
// offers the lines a developer overlay draws.
//
// Threads: OnMessage may run on the background-work manager's thread; the
// text is guarded, and the view leaves the controller first thing when it is
// destroyed, so no delivery runs into a half-destroyed view.
class AppView : public View {
 public:
  ~AppView() override;

  // The names this view listens to.
  static std::vector<std::string> MessageList();

  void OnCreate() override;
  void OnDestroy() override;
  void OnMessage(Kestrel::IMessage& message) override;

  // The text of the last message received, empty before the first.
  std::string LastText() const;
  // The lines the overlay draws: the build identity, the switches that
  // change where files come from, and the last text.
  std::vector<std::string> OverlayLines() const;

 private:
  mutable std::mutex m_textLock;
  std::string m_lastText;
};
