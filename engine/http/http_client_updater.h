#pragma once

#include "engine/http/http_client.h"
#include "engine/runtime/component.h"
#include "engine/runtime/runtime.h"

namespace engine {

// Makes `runtime` deliver `client`'s results once a frame, before any
// component's update, the way the owner of the process's client drives it.
// `client` must outlive `runtime`. Main thread.
inline void UpdateEachFrame(Runtime& runtime, HttpClient& client) {
  runtime.AddFacilityUpdate("the HTTP client's update", [&client] { client.Update(); });
}

// Delivers the current HTTP client's results once a frame from a scene
// component, for a tool or benchmark without an owner that drives its client
// itself (see UpdateEachFrame). Updating a client twice in a frame does no harm.
class HttpClientUpdater : public Component {
 public:
  void OnUpdate() override {
    if (HttpClient* client = HttpClient::Current()) client->Update();
  }
};

}  // namespace engine
