#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace engine::testing {

// The kernel's id of the calling thread, for `IsThreadAsleep`.
inline pid_t ThisThreadId() {
  return ::gettid();
}

// Whether the thread `threadId` of this process sleeps in the kernel
// (waiting on a lock or a condition) rather than running or ready to run. Tests use it to show that a side which must
// wait really waits, before they let it go; it reads the state the kernel reports, so no sleep or time-out is involved.
// For tests only.
inline bool IsThreadAsleep(pid_t threadId) {
  std::ifstream stat("/proc/self/task/" + std::to_string(threadId) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // "<id> (<name>) <state> ...": the name may hold spaces and parentheses.
  const auto nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos || nameEnd + 2 >= line.size()) return false;
  const char state = line[nameEnd + 2];
  return state == 'S';
}

}  // namespace engine::testing
