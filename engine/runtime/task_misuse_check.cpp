// Compiled by ctest, once as is and once per misuse: each misuse must fail to
// compile with the message that tells the author what to write instead.

#include <coroutine>
#include <utility>

#include "engine/runtime/task.h"

namespace {

engine::Task Child() {
  co_await engine::NextFrame();
}

engine::Task Parent() {
  co_await engine::NextFrame();
  co_await Child();
  engine::Task later = Child();
  co_await std::move(later);
#if defined(MISUSE_AWAIT_LVALUE)
  engine::Task kept = Child();
  co_await kept;
#elif defined(MISUSE_FOREIGN_AWAITABLE)
  co_await std::suspend_always{};
#elif defined(MISUSE_YIELD)
  co_yield 1;
#endif
}

}  // namespace

int main() {
  engine::Task unstarted = Parent();
  return unstarted.IsValid() ? 0 : 1;
}
