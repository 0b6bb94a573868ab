#include "shell/net/request_wait.h"

namespace Kestrel {

engine::Task SendAndWait(engine::HttpClient& client, engine::HttpRequestPtr request) {
  // Runs when the task ends for any reason.
  struct AbortIfUnfinished {
    engine::HttpClient& client;
    const engine::HttpRequestPtr& request;
    ~AbortIfUnfinished() {
      if (!request->IsDone()) client.Abort(request);
    }
  } abortIfUnfinished{client, request};
  client.Send(request);
  co_await engine::Until([request] { return request->IsDone(); });
}

}  // namespace Kestrel
