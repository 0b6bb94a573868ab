#include "shell/net/request_wait.h"

#include <string>

namespace Kestrel {

engine::Task SendAndWait(engine::BorrowedHttpClient client, engine::HttpRequestPtr request) {
  engine::HttpClient* sender = client.Get();
  if (sender == nullptr) {
    engine::HttpClient::FailUnsent(request, std::string(engine::MethodToken(request->Method())) + " " + request->Url() +
                                                ": no HTTP client in this process");
    co_return;
  }
  // Runs when the task ends for any reason; a client destroyed meanwhile has
  // left the request aborted already.
  struct AbortIfUnfinished {
    const engine::BorrowedHttpClient& client;
    const engine::HttpRequestPtr& request;
    ~AbortIfUnfinished() {
      if (engine::HttpClient* live = client.Get(); live != nullptr && !request->IsDone()) live->Abort(request);
    }
  } abortIfUnfinished{client, request};
  sender->Send(request);
  co_await engine::Until([request] { return request->IsDone(); });
}

}  // namespace Kestrel
