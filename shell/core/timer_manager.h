#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "shell/core/app_const.h"
#include "shell/core/base.h"

namespace Kestrel {

// The framework's timer: a tick every `Interval()` seconds of game time
// (`AppConst::TimerInterval` at first; the time scale applies and a paused
// game does not tick), and a small list of timers that run on those ticks.
// `StopTimer` holds the ticks (timers keep their progress), `StartTimer`
// lets them run again; the timer runs from creation.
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

  void StartTimer() { m_running = true; }
  void StopTimer() { m_running = false; }
  bool IsRunning() const { return m_running; }
  double Interval() const { return m_interval; }
  // Seconds between ticks; throws std::invalid_argument unless positive and finite.
  void SetInterval(double seconds);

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
  double m_interval = AppConst::TimerInterval;
  bool m_running = true;
  std::int64_t m_tickCount = 0;
};

}  // namespace Kestrel
