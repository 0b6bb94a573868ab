#pragma once

#include <cstdint>
#include <vector>

#include "engine/http/http_request.h"

namespace engine::testing {

// Puts a request into a final state without sending it, for tests of code that
// only reads outcomes (hint texts, retry decisions). Everything else must go
// through a real client and a real server.
struct RequestStateSetter {
  static void Set(HttpRequest& request, RequestOutcome outcome, std::optional<HttpResponse> response) {
    request.state_ = outcome;
    request.response_ = std::move(response);
  }
};

// A request in `outcome`; `Finished` with a non-zero `status` carries a
// response with that status and `body`, with status 0 none.
inline HttpRequestPtr RequestInState(RequestOutcome outcome, int status = 0, std::vector<std::uint8_t> body = {}) {
  HttpRequestPtr request = HttpRequest::Create("https://request.test/");
  std::optional<HttpResponse> response;
  if (outcome == RequestOutcome::Finished && status != 0) response.emplace(status, std::move(body));
  RequestStateSetter::Set(*request, outcome, std::move(response));
  return request;
}

}  // namespace engine::testing
