#include "shell/core/timer_manager.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/runtime.h"

namespace Kestrel {

TimerManager::TimerId TimerManager::AddTimer(double seconds, int repeatCount, std::function<void()> call) {
  const TimerId id = m_nextId++;
  m_timers.emplace(id, Timer{seconds, repeatCount < 0 ? 0 : repeatCount, 0, 0, std::move(call)});
  return id;
}

bool TimerManager::RemoveTimer(TimerId id) {
  return m_timers.erase(id) > 0;
}

void TimerManager::SetInterval(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) {
    throw std::invalid_argument("TimerManager.Interval must be a positive number of seconds, not " +
                                std::to_string(seconds));
  }
  m_interval = seconds;
}

void TimerManager::OnUpdate() {
  if (!m_running) return;
  m_sinceTick += OwnerRuntime().Clock().DeltaTime();
  while (m_sinceTick >= m_interval) {
    m_sinceTick -= m_interval;
    Tick();
  }
}

void TimerManager::Tick() {
  ++m_tickCount;
  // Ids first: a callback may add or remove timers while this tick runs.
  std::vector<TimerId> due;
  due.reserve(m_timers.size());
  for (const auto& [id, timer] : m_timers) due.push_back(id);
  for (const TimerId id : due) {
    const auto found = m_timers.find(id);
    if (found == m_timers.end()) continue;
    Timer& timer = found->second;
    timer.elapsed += m_interval;
    if (timer.elapsed < timer.seconds) continue;
    timer.elapsed = timer.seconds > 0 ? timer.elapsed - timer.seconds : 0;
    ++timer.fired;
    auto call = timer.call;  // the timer may be removed by its own call
    if (timer.repeatCount > 0 && timer.fired >= timer.repeatCount) m_timers.erase(found);
    if (call) call();
  }
}

}  // namespace Kestrel
