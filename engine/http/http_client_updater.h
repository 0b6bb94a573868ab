#pragma once

#include "engine/http/http_client.h"
#include "engine/runtime/component.h"

namespace engine {

// Delivers the current HTTP client's results once a frame, for scenes that
// send requests before (or without) a component that updates the client
// itself. Updating a client twice in a frame does no harm.
class HttpClientUpdater : public Component {
 public:
  void OnUpdate() override {
    if (HttpClient* client = HttpClient::Current()) client->Update();
  }
};

}  // namespace engine
