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
// changed, once the page has run (a page built in the last frame, as after a
// restart, is not read until its first run has set up its screen): "launch:
// <status>", "box: <text> [<button>]", "question: <text> [<confirm> /
// <cancel>]" and "progress: <N>%" in steps of ten and at 100. The bar's
// progress is counted afresh once the size question is confirmed, so the
// download after the first start's extraction, which left the bar full,
// prints its own, a one-file update's single step to 100 included. A box is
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
  // Whether the page shows the progress of a download: the bar, after the
  // size question was confirmed (full too: a small update may fill it in
  // the first frame that shows it).
  bool ShowsDownload() const { return questionConfirmed_ && lastPercent_ >= 0; }
  // Whether a download was accepted: the size question was confirmed.
  bool DownloadStarted() const { return questionConfirmed_; }
  // Whether a page that ran shows its message box or its question.
  bool ShowsBox() const;
  // The object path to be clicked next, while one is left, and how many are.
  std::optional<std::string> PendingClick() const;
  std::size_t ClicksLeft() const { return clicks_.size(); }

 private:
  void ReadStatus();
  void ReadProgress();
  // The bar's fill in percent while it shows.
  std::optional<int> BarPercent() const;
  void ReadMessageBox();
  void ReadQueryBox();
  // Presses the question's confirm button; the download's progress starts.
  void ConfirmQuestion();
  bool PageRan() const;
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
  // The bar and status line as the size question was confirmed, until the
  // download's first message changes one of them.
  struct Shown {
    int percent = -1;
    std::string status;
  };
  std::optional<Shown> beforeDownload_;
  std::optional<std::string> stopped_;
};

}  // namespace Kestrel::app
