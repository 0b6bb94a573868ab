#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace engine {

// A value, or a message that says what failed and with what input
// ("cannot read atlas.png: no such file"). The raster, text and window layers
// report failures this way instead of throwing; test the outcome before use.
template <class T = void>
class [[nodiscard]] Outcome {
 public:
  Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design

  static Outcome Failure(std::string message) { return Outcome(std::in_place_index<1>, std::move(message)); }

  explicit operator bool() const { return state_.index() == 0; }
  bool ok() const { return state_.index() == 0; }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  Outcome(std::in_place_index_t<1> tag, std::string message) : state_(tag, std::move(message)) {}

  std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Outcome<void> {
 public:
  Outcome() = default;

  static Outcome Failure(std::string message) {
    Outcome outcome;
    outcome.error_ = std::move(message);
    outcome.failed_ = true;
    return outcome;
  }

  explicit operator bool() const { return !failed_; }
  bool ok() const { return !failed_; }
  const std::string& error() const {
    assert(failed_);
    return error_;
  }

 private:
  std::string error_;
  bool failed_ = false;
};

}  // namespace engine
