#pragma once

#include "engine/http/http_client.h"
#include "engine/http/http_request.h"
#include "engine/runtime/task.h"

namespace Kestrel {

// Sends `request` through `client` and waits, looking once a frame, until its
// outcome is final. A task that ends first (its component destroyed, its
// object deactivated) aborts the request, so no transfer outlives the task
// that wanted it. Without a client (none was current when the borrow was
// taken, or it is gone) the request ends at once as `Error` saying so. The
// client's owner delivers the outcome from its once-a-frame update; the task
// never updates the client itself. Main thread.
engine::Task SendAndWait(engine::BorrowedHttpClient client, engine::HttpRequestPtr request);

}  // namespace Kestrel
