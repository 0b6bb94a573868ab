#pragma once

#include "engine/http/http_client.h"
#include "engine/http/http_request.h"
#include "engine/runtime/task.h"

namespace Kestrel {

// Sends `request` through `client` and waits, looking once a frame, until its
// outcome is final. A task that ends first (its component destroyed, its
// object deactivated) aborts the request, so no transfer outlives the task
// that wanted it. Main thread; `client` must outlive the task.
engine::Task SendAndWait(engine::HttpClient& client, engine::HttpRequestPtr request);

}  // namespace Kestrel
