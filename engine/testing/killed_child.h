#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace engine::testing {

// What a child killed part way had announced.
struct KilledChild {
  int lastAnnounced = -1;  // the last whole number the child wrote before it died
  std::string failure;     // empty unless the child could not be run or killed as planned
};

// Forks a child that runs `work(announceFd)` (which must not return: it ends
// with _exit), reads the numbers it writes to `announceFd` one `int` at a
// time, and SIGKILLs it after `announcements` of them, so a test can check
// what a process killed in the middle of its work left on disk. Numbers
// written between the last read and the kill are counted too.
inline KilledChild RunAndKillAfter(int announcements, const std::function<void(int announceFd)>& work) {
  KilledChild result;
  int ends[2];
  if (::pipe(ends) != 0) return {-1, "cannot make a pipe"};
  const pid_t child = ::fork();
  if (child < 0) return {-1, "cannot fork"};
  if (child == 0) {
    ::close(ends[0]);
    work(ends[1]);
    ::_exit(0);
  }
  ::close(ends[1]);
  for (int seen = 0; seen < announcements;) {
    int value = 0;
    const ssize_t got = ::read(ends[0], &value, sizeof value);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof value)) {
      result.failure = "the child stopped after " + std::to_string(seen) + " announcements";
      break;
    }
    result.lastAnnounced = value;
    ++seen;
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (result.failure.empty() && !WIFSIGNALED(status)) {
    result.failure = "the child exited by itself with status " + std::to_string(WEXITSTATUS(status));
  }
  for (int value = 0; ::read(ends[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value);) {
    result.lastAnnounced = value;
  }
  ::close(ends[0]);
  return result;
}

}  // namespace engine::testing
