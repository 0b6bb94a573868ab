#pragma once

#include <string>

// The channel SDK bridge as scripts see it. For now only the three entry
// keys, read from the configuration in force; the rest of the bridge joins
// this class as the platform subsystem grows. Code below this subsystem
// (the script loader) reads the keys from the configuration itself.
//
// Keys are never logged. Threads: any thread may read them once the
// configuration is loaded.
class Thirdparty {
 public:
  Thirdparty() = delete;

  // The 32-character script key (AES-256) of every script file.
  static std::string EntryL();
  // The 16-character gate key (AES-128).
  static std::string EntryP();
  // The 8-letter key scripts use for their own data.
  static std::string EntryG();
};
