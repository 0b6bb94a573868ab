#pragma once

#include <memory>

namespace Kestrel {

// The process-wide state of the HTTP manager, set back to how the process
// started for as long as the scope lives: its five time-outs and the proxy
// sources the address state installed. When the scope ends, both are put
// back as they were before. (The HTTP client's own settings are the engine's
// `HttpSettings`.)
//
// One scope of this kind per subsystem; a test stacks the scopes of the
// subsystems it touches, so that it starts from the same state whatever ran
// before it and leaves nothing behind. Scopes nest; end them in reverse
// order. Main thread only.
class HttpManagerStateScope {
 public:
  HttpManagerStateScope();
  ~HttpManagerStateScope();
  HttpManagerStateScope(const HttpManagerStateScope&) = delete;
  HttpManagerStateScope& operator=(const HttpManagerStateScope&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace Kestrel
