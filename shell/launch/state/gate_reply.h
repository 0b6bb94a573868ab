#pragma once

#include <cstdint>

#include "shell/launch/state/gate_records.h"

namespace Kestrel {

// What applying a gate reply decided beyond the address state.
struct AppliedGateReply {
  // The resource server is reached through the proxy without an address
  // search (its address source is already `DomainProxy`).
  bool forceOpenProxy = false;
};

// Turns a gate reply into process-wide state: the package-update offer of
// this channel and the server set of this platform go into `Global`, with the
// debug log lines of each entry looked at. The whole reply is checked before
// anything is written: a reply without `ServerInfo` or without an entry for
// this platform, with a `GameVersion` of fewer than four fields or a part
// that is not a number, a port that is not a number, or an `ExtraData` that
// is not a JSON object throws `GateReplyError` and leaves `Global` as it was.
//
// Main thread, like `Global`.
AppliedGateReply ApplyGateReply(const GateInfo& reply);

// What the launch does once a reply is applied, in the order it is asked:
// maintenance stops a device that is not on the white list, an app older than
// the oldest version allowed must update, a newer package may be offered, and
// otherwise the run goes on.
enum class GateDecision { Maintenance, ForcedUpdate, OptionalUpdate, GoOn };

// The values the decision reads, as the reply left them in `Global`.
struct GateStanding {
  std::int32_t serverStatus = 0;  // 4: maintenance
  bool whiteListed = false;       // the device's identifier is on the maintenance white list
  std::int32_t currentVersion = 0;
  std::int32_t minServerVersion = 0;
  std::int32_t maxServerVersion = 0;
  bool packageUpdateHint = true;  // the offer of a newer package is switched on
};

GateDecision DecideAfterGateReply(const GateStanding& standing);

}  // namespace Kestrel
