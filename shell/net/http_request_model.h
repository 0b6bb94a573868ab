#pragma once

#include "engine/http/http_request.h"
#include "engine/http/http_types.h"

// The request model that every HTTP exchange of the shell uses: the method
// codes, the outcome states and the request handle come from the engine's
// HTTP client; this names them for shell code and holds the one rule by which
// every caller decides whether a request succeeded.
namespace Kestrel {

using HttpMethod = engine::HttpMethod;
using RequestOutcome = engine::RequestOutcome;
using HttpRequest = engine::HttpRequest;
using HttpRequestPtr = engine::HttpRequestPtr;
using HttpResponse = engine::HttpResponse;
using HttpProxy = engine::HttpProxy;

// Finished, with a response whose status is 200 to 299 or 304. Any other
// outcome, a missing request and a Finished 404 or 500 are failures.
inline bool RequestSucceeded(const HttpRequest* request) {
  return request != nullptr && request->Succeeded();
}
inline bool RequestSucceeded(const HttpRequestPtr& request) {
  return RequestSucceeded(request.get());
}

}  // namespace Kestrel
