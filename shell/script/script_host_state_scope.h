#pragma once

#include <memory>

namespace Kestrel {

// The process-wide state of the script host, set back to how the process
// started for as long as the scope lives: the script binder's list of
// binding units (the host's defaults only, without the units the
// subsystems above it add at start-up). When the scope ends, the list is
// put back as it was before.
//
// One scope of this kind per subsystem; a test stacks the scopes of the
// subsystems it touches, so that it starts from the same state whatever ran
// before it and leaves nothing behind. Scopes nest; end them in reverse
// order. Main thread only, while no script state is being bound.
class ScriptHostStateScope {
 public:
  ScriptHostStateScope();
  ~ScriptHostStateScope();
  ScriptHostStateScope(const ScriptHostStateScope&) = delete;
  ScriptHostStateScope& operator=(const ScriptHostStateScope&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace Kestrel
