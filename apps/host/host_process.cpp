#include "apps/host/host_process.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "engine/device/application.h"
#include "engine/http/http_client_updater.h"
#include "engine/runtime/scene_object.h"
#include "shell/platform/attribution_manager.h"
#include "shell/platform/channel_receiver.h"
#include "shell/platform/game_logger.h"

namespace Kestrel::app {
namespace {

template <typename T>
void PlaceKeptObject(engine::Runtime& runtime, std::string_view name) {
  engine::ObjectRef object = runtime.CreateObject(std::string(name));
  object->KeepAliveAcrossLoads();
  object->AddComponent<T>();
}

}  // namespace

HostProcess::HostProcess(Host host) {
  engine::UpdateEachFrame(runtime_, http_);
  BindManagers(host);
  if (host != Host::Shell) return;
  // A phone's app has its writable folder from its first start; the game
  // logger opens its file there in the first frame.
  std::error_code ignored;
  std::filesystem::create_directories(engine::Application::WritableDataFolder(), ignored);
  PlaceKeptObject<ChannelReceiver>(runtime_, ChannelReceiver::OBJECT_NAME);
  PlaceKeptObject<GameLogger>(runtime_, GAME_LOGGER_OBJECT);
  PlaceKeptObject<AttributionManager>(runtime_, ATTRIBUTION_OBJECT);
}

HostProcess::~HostProcess() {
  // A call arriving from the activity's threads from now on is dropped.
  if (bridge_) bridge_->SetIncomingReceiver({});
}

void HostProcess::StartActivity(std::unique_ptr<engine::ActivityBridge> bridge) {
  if (bridge_ || !bridge) return;
  bridge_ = std::move(bridge);
  engine::DeliverIncomingCallsTo(*bridge_, runtime_);
}

}  // namespace Kestrel::app
