#pragma once

namespace Kestrel::app {

// Binds every manager kind this build has to its start-up slot, and adds the
// binding units of the subsystems above the script host to the script
// binder. Both the shell (`kestrel`) and the script tool (`kestrel-lua`) call
// it before the managers are attached, so a manager or class bound here
// reaches scripts in both.
// Core binds its own three (sound, timer, thread) itself.
// Process-wide setting made at start-up; main thread only.
void BindManagers();

}  // namespace Kestrel::app
