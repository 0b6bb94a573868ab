#pragma once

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

}  // namespace Kestrel
