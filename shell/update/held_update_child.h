#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace Kestrel::testing {

// A start of the update in a child process (update_child_main.cpp) that
// announces each step on one pipe ('E' an extracted file put in place, 'D' a
// progress report of a download) and waits there for the test's go on
// another, so a test holds it at a point of its choosing and kills it there
// with SIGKILL, however fast the disk is.
class HeldUpdateChild {
 public:
  // `connections`, when given, is how many files the child downloads at once.
  HeldUpdateChild(const std::filesystem::path& package, const std::filesystem::path& dataFolder,
                  const std::filesystem::path& caFile, int port, std::optional<int> connections = std::nullopt);
  ~HeldUpdateChild();
  HeldUpdateChild(const HeldUpdateChild&) = delete;
  HeldUpdateChild& operator=(const HeldUpdateChild&) = delete;

  // Lets it go on until it is held at a step of kind `what` at which `state`
  // holds; false when it ended first.
  bool HoldAt(char what, const std::function<bool()>& state);
  // Holds it at its `count`th announcement of kind `what`.
  bool HoldAtThe(char what, int count);
  // Lets the held child take one more step and returns once that step has
  // changed `dataFolder` (a file appeared or grew: a kill then falls in the
  // middle of a write) or has ended at the next announcement, whichever
  // comes first. The child cannot get past that announcement.
  void StepIntoTheNextWrite(const std::filesystem::path& dataFolder);
  // Kills it; true when it was still running then.
  bool Kill();
  // Lets it run to its end without holding it; its exit status, or -1 when
  // it did not exit by itself.
  int RunToEnd();

 private:
  static constexpr char kNone = 1;

  // The next announcement: its kind, 0 when the child closed the pipe, kNone
  // when none came within `milliseconds` (-1: wait as long as it takes).
  char NextAnnouncement(int milliseconds);
  void Go();
  void LetGo();

  pid_t pid_ = -1;
  int announce_ = -1;
  int go_ = -1;
};

}  // namespace Kestrel::testing
