#pragma once

#include <any>
#include <string>
#include <utility>
#include <vector>

namespace Kestrel {

// A notification of the background-work manager: an event name and its
// parameter, handed to the script callback that asked for the work.
struct NotiData {
  NotiData(std::string name, std::any param) : evName(std::move(name)), evParam(std::move(param)) {}

  std::string evName;
  std::any evParam;
};

// A unit of background work as scripts describe it: a key naming the work and
// its parameters, empty when made.
struct ThreadEvent {
  std::string Key;
  std::vector<std::any> evParams;
};

}  // namespace Kestrel
