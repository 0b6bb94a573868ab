#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace engine::lua {

// A script error as C++ sees it: the Lua message ("Game.lua:3: attempt to
// call a nil value") and, when the error came from a protected call, the
// traceback of the stack at the point where it was raised.
struct ScriptError {
  std::string message;
  std::string traceback;

  // The message, then the traceback on the following lines.
  std::string Describe() const { return traceback.empty() ? message : message + "\n" + traceback; }
};

// The outcome of anything that runs script code: a value or a `ScriptError`.
// Script errors never leave the binding layer as exceptions; test the result.
template <class T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}            // NOLINT: implicit by design
  Result(ScriptError error) : outcome_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  explicit operator bool() const { return outcome_.index() == 0; }
  bool ok() const { return outcome_.index() == 0; }

  T& value() & {
    assert(ok());
    return std::get<0>(outcome_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(outcome_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(outcome_));
  }
  T* operator->() { return &value(); }
  T& operator*() { return value(); }

  const ScriptError& error() const {
    assert(!ok());
    return std::get<1>(outcome_);
  }

 private:
  std::variant<T, ScriptError> outcome_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(ScriptError error) : error_(std::move(error)), failed_(true) {}  // NOLINT: implicit by design

  explicit operator bool() const { return !failed_; }
  bool ok() const { return !failed_; }
  const ScriptError& error() const {
    assert(failed_);
    return error_;
  }

 private:
  ScriptError error_;
  bool failed_ = false;
};

}  // namespace engine::lua
