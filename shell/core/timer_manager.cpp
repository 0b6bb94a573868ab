#include "shell/core/timer_manager.h"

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

void TimerManager::OnUpdate() {
  m_sinceTick += OwnerRuntime().Clock().DeltaTime();
  while (m_sinceTick >= AppConst::TimerInterval) {
    m_sinceTick -= AppConst::TimerInterval;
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
    timer.elapsed += AppConst::TimerInterval;
    if (timer.elapsed < timer.seconds) continue;
    timer.elapsed = timer.seconds > 0 ? timer.elapsed - timer.seconds : 0;
    ++timer.fired;
    auto call = timer.call;  // the timer may be removed by its own call
    if (timer.repeatCount > 0 && timer.fired >= timer.repeatCount) m_timers.erase(found);
    if (call) call();
  }
}

}  // namespace Kestrel
