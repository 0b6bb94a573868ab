#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "shell/core/app_const.h"
#include "shell/core/base.h"

namespace Kestrel {

// The framework's timer: a tick every `AppConst::TimerInterval` seconds of
// game time (so the time scale applies and a paused game does not tick), and
// a small list of timers that run on those ticks.
//
// Threads: main thread only. Callbacks run inside the manager's frame update
// and may add or remove timers, their own included.
class TimerManager : public Manager {
 public:
  using TimerId = std::uint64_t;

  // Calls `call` on the first tick at which `seconds` of game time have
  // passed since it was added (or last fired), `repeatCount` times in all
  // (0: until removed). Timers are as precise as the tick.
  TimerId AddTimer(double seconds, int repeatCount, std::function<void()> call);
  // Whether a timer of that id was pending.
  bool RemoveTimer(TimerId id);
  bool HasTimer(TimerId id) const { return m_timers.contains(id); }

  // Ticks since the manager was created.
  std::int64_t TickCount() const { return m_tickCount; }

  void OnUpdate() override;

 private:
  static_assert(AppConst::TimerInterval > 0, "the timer tick must be a positive number of seconds");

  struct Timer {
    double seconds = 0;
    int repeatCount = 0;
    int fired = 0;
    double elapsed = 0;
    std::function<void()> call;
  };

  void Tick();

  std::map<TimerId, Timer> m_timers;
  TimerId m_nextId = 1;
  double m_sinceTick = 0;
  std::int64_t m_tickCount = 0;
};

}  // namespace Kestrel
