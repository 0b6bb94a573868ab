#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "engine/lua/object_box.h"
#include "engine/lua/script_function.h"
#include "engine/lua/stack_values.h"

namespace engine::lua {

// One C++ callable as scripts see it: how many arguments it takes, whether
// the values on the stack fit it, and the call itself.
//
// `Invoke` never raises: it returns the number of results it pushed, or
// `kRaise` after pushing an error message, and the C function that called it
// raises once every C++ object of the call is gone (see `CallOverloads`).
class Overload {
 public:
  static constexpr int kRaise = -1;
  virtual ~Overload() = default;
  // Whether the values from `first` to the top fit this overload.
  virtual bool Matches(lua_State* L, int first) const = 0;
  virtual int Invoke(lua_State* L, int first) const noexcept = 0;
  // The kind of value each argument must be, as `Matches` checks it
  // ("string", "number from -32768 to 32767", "SceneObject or nil").
  virtual std::vector<std::string> Parameters(lua_State* L) const = 0;
  // The kind of value the call returns: "" for nothing, "..." for several.
  virtual std::string Result(lua_State* L) const = 0;
  // "(string, function)", for messages.
  std::string Signature(lua_State* L) const;
  // Why the values do not fit, naming the first one that doesn't.
  virtual std::string Mismatch(lua_State* L, int first, const std::string& functionName) const = 0;
};

// Every overload published under one name, tried in the order given.
struct OverloadSet {
  std::string name;  // "Kestrel.LuaManager:DoFile", for messages
  bool isMethod = false;
  // Properties run inside an index metamethod: the script's line is one
  // level further up.
  bool viaMetamethod = false;
  TypeKey selfType = nullptr;
  // Shared with the class catalogue, which describes them.
  std::vector<std::shared_ptr<const Overload>> overloads;
};

// Pushes a C function that dispatches to `set` (owned by the closure).
void PushOverloadSet(lua_State* L, std::unique_ptr<OverloadSet> set);

namespace detail {

template <class T>
using Bare = std::remove_cvref_t<T>;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// How a parameter of a bound function is read. Published objects by
// reference or pointer read as the object; `lua_State*` is passed through
// without taking a script argument.
template <class Param>
struct ParamReader {
  using Value = Bare<Param>;
  static constexpr bool kTakesArgument = true;
  static constexpr bool kOptional = false;
  using Conv = std::conditional_t<std::is_class_v<Value> && !Readable<Value> && std::is_reference_v<Param>,
                                  Converter<Value*>, Converter<Value>>;
  static bool Is(lua_State* L, int i) { return Conv::Is(L, i); }
  static decltype(auto) Get(lua_State* L, int i) {
    if constexpr (std::is_same_v<Conv, Converter<Value*>>) {
      Value* object = Conv::Get(L, i);
      if (object == nullptr) throw std::logic_error("object argument is gone");  // `Is` said it was there
      return *object;
    } else {
      return Conv::Get(L, i);
    }
  }
  static std::string Expected(lua_State* L) { return Conv::Expected(L); }
};

template <class T>
struct ParamReader<std::optional<T>> : ParamReader<T> {
  static constexpr bool kOptional = true;
  using Conv = Converter<std::optional<Bare<T>>>;
  static bool Is(lua_State* L, int i) { return Conv::Is(L, i); }
  static std::optional<Bare<T>> Get(lua_State* L, int i) { return Conv::Get(L, i); }
  static std::string Expected(lua_State* L) { return Conv::Expected(L); }
};
template <class T>
struct ParamReader<const std::optional<T>&> : ParamReader<std::optional<T>> {};

template <>
struct ParamReader<lua_State*> {
  static constexpr bool kTakesArgument = false;
  static constexpr bool kOptional = true;
};

template <class... Params>
constexpr int CountArguments() {
  return (0 + ... + (ParamReader<Params>::kTakesArgument ? 1 : 0));
}

// Arguments after the last non-optional one may be left out.
template <class... Params>
constexpr int CountRequired() {
  int required = 0;
  int position = 0;
  ((ParamReader<Params>::kTakesArgument ? (++position, (!ParamReader<Params>::kOptional ? required = position : 0))
                                        : 0),
   ...);
  return required;
}

// The kind of value a bound function returns, for descriptions.
template <class R>
std::string ResultName(lua_State* L) {
  using Value = Bare<R>;
  if constexpr (std::is_void_v<Value>) {
    return "";
  } else if constexpr (std::is_same_v<Value, MultipleResults>) {
    return "...";
  } else if constexpr (std::is_arithmetic_v<Value> && !std::is_same_v<Value, bool>) {
    return "number";  // results are not range-checked, only arguments are
  } else if constexpr (IsOptional<Value>::value) {
    return ResultName<typename Value::value_type>(L) + " or nil";
  } else {
    return Converter<Value>::Expected(L);
  }
}

template <class R>
int PushResult(lua_State* L, R&& result) {
  using Value = Bare<R>;
  if constexpr (std::is_same_v<Value, MultipleResults>) {
    for (const std::any& value : result.values) PushAny(L, value);
    return static_cast<int>(result.values.size());
  } else if constexpr (std::is_same_v<Value, Nil>) {
    lua_pushnil(L);
    return 1;
  } else {
    Push(L, result);
    return 1;
  }
}

// The callable shapes we accept: function pointers, member function
// pointers and lambdas, reduced to a return type and parameter list.
template <class F>
struct CallableTraits : CallableTraits<decltype(&F::operator())> {
  static constexpr bool kMember = false;
};
template <class R, class... Params>
struct CallableTraits<R (*)(Params...)> {
  using Return = R;
  using Class = void;
  using ParamList = std::tuple<Params...>;
  static constexpr bool kMember = false;
};
template <class R, class C, class... Params>
struct CallableTraits<R (C::*)(Params...)> {
  using Return = R;
  using Class = C;
  using ParamList = std::tuple<Params...>;
  static constexpr bool kMember = true;
};
template <class R, class C, class... Params>
struct CallableTraits<R (C::*)(Params...) const> : CallableTraits<R (C::*)(Params...)> {};
template <class R, class C, class... Params>
struct CallableTraits<R (C::*)(Params...) noexcept> : CallableTraits<R (C::*)(Params...)> {};
template <class R, class C, class... Params>
struct CallableTraits<R (C::*)(Params...) const noexcept> : CallableTraits<R (C::*)(Params...)> {};
template <class R, class... Params>
struct CallableTraits<R (*)(Params...) noexcept> : CallableTraits<R (*)(Params...)> {};

template <class F, class Self, class ParamList>
class BoundOverload;

// `Self` is the published class for methods (the script passes the object
// first), void for plain functions.
template <class F, class Self, class... Params>
class BoundOverload<F, Self, std::tuple<Params...>> final : public Overload {
 public:
  explicit BoundOverload(F function) : function_(std::move(function)) {}

  static constexpr int kArguments = CountArguments<Params...>();
  static constexpr int kRequired = CountRequired<Params...>();

  bool Matches(lua_State* L, int first) const override {
    const int given = lua_gettop(L) - first + 1;
    if (given < kRequired || given > kArguments) return false;
    return MatchFrom<0, Params...>(L, first);
  }

  int Invoke(lua_State* L, int first) const noexcept override {
    try {
      return Call(L, first, std::index_sequence_for<Params...>{});
    } catch (const std::exception& failure) {
      lua_pushstring(L, failure.what());
    } catch (...) {
      lua_pushstring(L, "unknown C++ exception");
    }
    return kRaise;
  }

  std::vector<std::string> Parameters([[maybe_unused]] lua_State* L) const override {
    std::vector<std::string> names;
    (AppendExpected<Params>(L, names), ...);
    return names;
  }

  std::string Result(lua_State* L) const override { return ResultName<typename CallableTraits<F>::Return>(L); }

  std::string Mismatch(lua_State* L, int first, const std::string& functionName) const override {
    const int given = lua_gettop(L) - first + 1;
    if (given > kArguments) {
      return "too many arguments to '" + functionName + "' (" + std::to_string(kArguments) + " expected, got " +
             std::to_string(given) + ")";
    }
    std::string message;
    FindMismatch<0, Params...>(L, first, functionName, message);
    return message;
  }

 private:
  template <int Position, class P, class... Rest>
  static bool MatchFrom(lua_State* L, int first) {
    if constexpr (!ParamReader<P>::kTakesArgument) {
      if constexpr (sizeof...(Rest) == 0) {
        return true;
      } else {
        return MatchFrom<Position, Rest...>(L, first);
      }
    } else {
      if (!ParamReader<P>::Is(L, first + Position)) return false;
      if constexpr (sizeof...(Rest) == 0) {
        return true;
      } else {
        return MatchFrom<Position + 1, Rest...>(L, first);
      }
    }
  }
  template <int Position>
  static bool MatchFrom(lua_State*, int) {
    return true;
  }

  template <int Position, class P, class... Rest>
  static void FindMismatch(lua_State* L, int first, const std::string& functionName, std::string& message) {
    if constexpr (ParamReader<P>::kTakesArgument) {
      if (!ParamReader<P>::Is(L, first + Position)) {
        message = "bad argument #" + std::to_string(Position + 1) + " to '" + functionName + "' (" +
                  ParamReader<P>::Expected(L) + " expected, got " + GivenAt(L, first + Position) + ")";
        return;
      }
      if constexpr (sizeof...(Rest) > 0) FindMismatch<Position + 1, Rest...>(L, first, functionName, message);
    } else if constexpr (sizeof...(Rest) > 0) {
      FindMismatch<Position, Rest...>(L, first, functionName, message);
    }
  }
  template <int Position>
  static void FindMismatch(lua_State*, int, const std::string&, std::string&) {}

  template <class P>
  static void AppendExpected(lua_State* L, std::vector<std::string>& names) {
    if constexpr (ParamReader<P>::kTakesArgument) names.push_back(ParamReader<P>::Expected(L));
  }

  // The stack index each parameter reads from: script arguments in order,
  // skipping parameters that take none.
  template <std::size_t Index>
  static constexpr int ArgumentOffset() {
    int offset = 0;
    std::size_t position = 0;
    ((position++ < Index ? (ParamReader<Params>::kTakesArgument ? ++offset : 0) : 0), ...);
    return offset;
  }

  template <class P, std::size_t Index>
  static decltype(auto) Read(lua_State* L, int first) {
    if constexpr (!ParamReader<P>::kTakesArgument) {
      return L;
    } else {
      return ParamReader<P>::Get(L, first + ArgumentOffset<Index>());
    }
  }

  template <std::size_t... Index>
  int Call(lua_State* L, int first, std::index_sequence<Index...>) const {
    using Return = typename CallableTraits<F>::Return;
    if constexpr (std::is_void_v<Self>) {
      if constexpr (std::is_void_v<Return>) {
        std::invoke(function_, Read<Params, Index>(L, first)...);
        return 0;
      } else {
        return PushResult(L, std::invoke(function_, Read<Params, Index>(L, first)...));
      }
    } else {
      Self* self = ToObject<Self>(L, first - 1);
      if (self == nullptr) throw std::logic_error("the object is gone");  // checked before the call
      if constexpr (std::is_void_v<Return>) {
        std::invoke(function_, *self, Read<Params, Index>(L, first)...);
        return 0;
      } else {
        return PushResult(L, std::invoke(function_, *self, Read<Params, Index>(L, first)...));
      }
    }
  }

  F function_;
};

template <class Tuple>
struct DropFirst;
template <class First, class... Rest>
struct DropFirst<std::tuple<First, Rest...>> {
  using Type = std::tuple<Rest...>;
};

}  // namespace detail

// A plain function (static member, free function or lambda).
template <class F>
std::unique_ptr<Overload> MakeFunctionOverload(F function) {
  using Traits = detail::CallableTraits<F>;
  static_assert(!Traits::kMember, "use MakeMethodOverload for member functions");
  return std::make_unique<detail::BoundOverload<F, void, typename Traits::ParamList>>(std::move(function));
}

// A method of `Self`: a member function pointer of Self (or a base), or a
// lambda whose first parameter is `Self&`.
template <class Self, class F>
std::unique_ptr<Overload> MakeMethodOverload(F function) {
  using Traits = detail::CallableTraits<F>;
  if constexpr (Traits::kMember) {
    return std::make_unique<detail::BoundOverload<F, Self, typename Traits::ParamList>>(std::move(function));
  } else {
    using Params = typename Traits::ParamList;
    static_assert(std::is_same_v<detail::Bare<std::tuple_element_t<0, Params>>, Self>,
                  "a method lambda takes the object (Self&) first");
    return std::make_unique<detail::BoundOverload<F, Self, typename detail::DropFirst<Params>::Type>>(
        std::move(function));
  }
}

}  // namespace engine::lua
