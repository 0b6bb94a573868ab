#pragma once

namespace Kestrel::app {

// Who is starting the managers.
enum class Host {
  Shell,       // the shell itself: every manager, the game manager too
  ScriptTool,  // kestrel-lua: every manager but the game manager, so that
               // running a plain script starts no resource update
};

// Binds every manager kind this build has to its start-up slot, and adds the
// binding units of the subsystems above the script host to the script
// binder. Both the shell (`kestrel`) and the script tool (`kestrel-lua`) call
// it before the managers are attached, so a manager or class bound here
// reaches scripts in both; the game manager's slot is bound for the shell
// only, while its class is published in both.
// Core binds its own three (sound, timer, thread) itself.
// Process-wide setting made at start-up; main thread only.
void BindManagers(Host host = Host::Shell);

}  // namespace Kestrel::app
