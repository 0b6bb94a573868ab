#include "apps/kestrel/stop_signals.h"

#include <signal.h>

#include <atomic>
#include <csignal>

namespace Kestrel::app {
namespace {

// The one piece of state a signal handler may touch: written by the handler,
// read by the frame loop.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");

struct sigaction previousInterrupt {};
struct sigaction previousTerminate {};

void NoteStop(int signal) {
  int none = 0;
  if (received.compare_exchange_strong(none, signal)) return;
  // A quit already under way: this one ends the process as if no handler
  // were there (both calls are safe inside a handler).
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

StopSignals::StopSignals() {
  received = 0;
  struct sigaction action {};
  action.sa_handler = &NoteStop;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &previousInterrupt);
  ::sigaction(SIGTERM, &action, &previousTerminate);
}

StopSignals::~StopSignals() {
  ::sigaction(SIGINT, &previousInterrupt, nullptr);
  ::sigaction(SIGTERM, &previousTerminate, nullptr);
}

int StopSignals::Received() {
  return received.load();
}

}  // namespace Kestrel::app
