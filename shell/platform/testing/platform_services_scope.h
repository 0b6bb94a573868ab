#pragma once

#include "shell/platform/game_logger.h"

namespace Kestrel::testing {

// Keeps the platform services' settings a test changes to the test: the
// values in force when the scope opens come back when it closes. Scopes nest.
class PlatformServicesScope {
 public:
  PlatformServicesScope() : _enableStreamWriter(GameLogger::EnableStreamWriter.load()) {}
  ~PlatformServicesScope() { GameLogger::EnableStreamWriter = _enableStreamWriter; }
  PlatformServicesScope(const PlatformServicesScope&) = delete;
  PlatformServicesScope& operator=(const PlatformServicesScope&) = delete;

 private:
  bool _enableStreamWriter;
};

}  // namespace Kestrel::testing
