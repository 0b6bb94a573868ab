#pragma once

#include <memory>

namespace Kestrel {

// The process-wide state of the application core, set back to how the process
// started for as long as the scope lives: the settings of `AppConst` and
// `AppConfig`, the active `Configuration`, the manager roster's bindings, the
// facade (its singleton, the "GameManager" object it found and the manager
// registry), the controller singleton and the installed script bridge. When
// the scope ends, everything it covers is put back as it was before.
//
// Every subsystem with process-wide state has one scope of this kind (the
// device's is `engine::ApplicationEnvironmentScope`, the log's
// `engine::LogStateScope`). A test stacks the scopes of the subsystems it
// touches, so it starts from the same state whatever ran before it and leaves
// nothing behind for the tests after it.
//
// Scopes nest; end them in reverse order. Main thread only, while no other
// thread uses the facade or the controller singleton.
class CoreStateScope {
 public:
  CoreStateScope();
  ~CoreStateScope();
  CoreStateScope(const CoreStateScope&) = delete;
  CoreStateScope& operator=(const CoreStateScope&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace Kestrel
