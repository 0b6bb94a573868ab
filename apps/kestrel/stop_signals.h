#pragma once

namespace Kestrel::app {

// SIGINT and SIGTERM as requests to quit, taken the way a window's close is:
// the handler only notes the signal, and the host's frame loop, which looks
// once a frame, quits the game in order (the scripts' quit event, then the
// managers going in their order) and exits with 128 + the signal's number.
// A second signal of either kind, once the first was noted, ends the process
// at once with the signal's default action, for a quit that hangs.
//
// While a scope lives its handlers are installed; it puts back the ones that
// were there before. One scope at a time, made and ended on the main thread;
// the signal itself may arrive on any thread (the embedded JVM runs with its
// own signal handling off, so these signals reach the shell).
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The first stop signal received while a scope lived, or 0. Any thread.
  static int Received();
  // The exit status of a run ended by `signal`: 128 + its number.
  static int ExitStatusOf(int signal) { return 128 + signal; }
};

}  // namespace Kestrel::app
