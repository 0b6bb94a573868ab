#pragma once

#include <memory>

#include "engine/http/http_client.h"
#include "engine/http/http_request.h"
#include "engine/runtime/task.h"

namespace Kestrel {

// The HTTP client a component sends through: the one current when it is
// first asked for (which must outlive the component), or, when none is
// current, one of its own, current while it lives. Main thread only.
class ChosenHttpClient {
 public:
  engine::HttpClient& Get() {
    if (client_ == nullptr) {
      client_ = engine::HttpClient::Current();
      if (client_ == nullptr) {
        own_ = std::make_unique<engine::HttpClient>();
        client_ = own_.get();
      }
    }
    return *client_;
  }

 private:
  std::unique_ptr<engine::HttpClient> own_;
  engine::HttpClient* client_ = nullptr;
};

// Sends `request` through `client` and waits, looking once a frame, until its
// outcome is final. A task that ends first (its component destroyed, its
// object deactivated) aborts the request, so no transfer outlives the task
// that wanted it. Main thread; `client` must outlive the task.
engine::Task SendAndWait(engine::HttpClient& client, engine::HttpRequestPtr request);

}  // namespace Kestrel
