// Fuzz target for the gate reply reader: any text the network may send is
// either read and applied, or refused with GateReplyError leaving the address
// state untouched; it never crashes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/launch/state/gate_reply.h"
#include "shell/launch/state/global.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Kestrel::GlobalStateScope scope;
  Global::GameHost = "before.fuzz.test";
  GateInfo info;
  try {
    info = GateInfo::CreateFromJSON(text);
  } catch (const Kestrel::GateReplyError&) {
    return 0;
  }
  try {
    Kestrel::ApplyGateReply(info);
  } catch (const Kestrel::GateReplyError&) {
    if (Global::GameHost != "before.fuzz.test") std::abort();  // a refused reply changed the address state
  }
  return 0;
}
