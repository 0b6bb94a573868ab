#pragma once

#include <cassert>
#include <cstdio>
#include <cstdlib>

#include <lua.hpp>

namespace engine::lua {

// Checks, in builds with assertions, that a scope leaves the Lua stack
// `expectedGrowth` slots higher than it found it. Put one at the top of every
// C++ function that touches a stack; it costs nothing when NDEBUG is set.
//
// It has a destructor, so it must never be alive when a Lua error unwinds
// past it: keep it inside the inner scope of a C function, which returns
// before the function raises (see `class_binder.h`).
class StackGuard {
 public:
#ifndef NDEBUG
  explicit StackGuard(lua_State* L, int expectedGrowth = 0)
      : L_(L), start_(lua_gettop(L)), expectedGrowth_(expectedGrowth) {}
  ~StackGuard() {
    const int top = lua_gettop(L_);
    if (!released_ && top != start_ + expectedGrowth_) {
      std::fprintf(stderr, "unbalanced Lua stack: entered at %d, expected %d, left at %d\n", start_,
                   start_ + expectedGrowth_, top);
      std::abort();
    }
  }
  // For a path that leaves a different number of slots on purpose
  // (for example an error message pushed before returning a failure).
  void Expect(int growth) {
    expectedGrowth_ = growth;
  }
  void Release() {
    released_ = true;
  }

 private:
  lua_State* L_;
  int start_;
  int expectedGrowth_;
  bool released_ = false;
#else
  explicit StackGuard(lua_State*, int = 0) {}
  void Expect(int) {}
  void Release() {}
#endif

 public:
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;
};

}  // namespace engine::lua
