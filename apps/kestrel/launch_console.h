#pragma once

#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/runtime.h"

namespace Kestrel::app {

// The launch page as terminal lines, and the hand that answers its boxes in
// scripted runs.
//
// After every frame it reads the page's own nodes (the status line, the
// progress bar, the message box and the question box) and prints what
// changed: "launch: <status>", "progress: <N>%" in steps of ten, "box:
// <text> [<button>]" and "question: <text> [<confirm> / <cancel>]". A box is
// answered by the flags first: a question by its confirm button when updates
// are accepted, the message box by its button while retries are left. A box
// the flags do not answer waits for a key when someone is there to press one
// (`Answer`), and otherwise stops the launch with the box's text.
//
// It also clicks the given object paths, one after the other, each as soon as
// it is active and listens for clicks (a demo's button in a headless run).
//
// Threads: main thread only, between frames. Holds a reference to the
// runtime, which must outlive it.
class LaunchConsole {
 public:
  struct Answers {
    bool acceptUpdate = false;
    int retries = 0;
    bool someoneThere = false;  // a person can answer with keys
    bool print = true;          // print the page's lines
  };

  LaunchConsole(engine::Runtime& runtime, std::ostream& out, Answers answers, std::vector<std::string> clicks);

  // Reads the screen after a frame.
  void AfterFrame();
  // A key from the person at the terminal or the window: "Y"/"Return"
  // confirm the box that shows, "N"/"Escape" cancel a question. Others are
  // ignored.
  void Answer(std::string_view key);

  // The text of the box that stopped the launch, once it stopped.
  const std::optional<std::string>& Stopped() const { return stopped_; }
  // Whether the page shows the progress of a download: the bar after a
  // question was confirmed, full too (files that come at once fill it
  // within a frame, and the page shows it full until the files are in place).
  bool ShowsDownload() const { return questionConfirmed_ && lastPercent_ >= 0; }

 private:
  void ReadStatus();
  void ReadProgress();
  void ReadMessageBox();
  void ReadQueryBox();
  void ClickPending();
  bool Click(std::string_view path);
  std::string LabelText(std::string_view path) const;
  bool Shows(std::string_view path) const;
  // Whether `path` shows now but did not at the last look, kept in `shown`.
  bool Appeared(std::string_view path, bool& shown) const;

  engine::Runtime& runtime_;
  std::ostream& out_;
  Answers answers_;
  std::deque<std::string> clicks_;
  std::string status_;
  int lastPercent_ = -1;
  bool messageBoxShown_ = false;
  bool queryBoxShown_ = false;
  bool questionConfirmed_ = false;
  std::optional<std::string> stopped_;
};

}  // namespace Kestrel::app
