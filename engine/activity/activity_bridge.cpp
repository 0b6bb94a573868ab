#include "engine/activity/activity_bridge.h"

#include <memory>
#include <mutex>

#include "engine/runtime/runtime.h"

namespace engine {

namespace {
ActivityBridge* current = nullptr;  // main thread only, like the bridge's lifetime
}  // namespace

struct ActivityBridge::Receiver {
  std::mutex mutex;
  IncomingReceiver receiver;
};

ActivityBridge::ActivityBridge() : previous_(current), receiver_(std::make_shared<Receiver>()) {
  current = this;
}

ActivityBridge::~ActivityBridge() {
  if (current == this) current = previous_;
}

ActivityBridge* ActivityBridge::Current() {
  return current;
}

void ActivityBridge::Call(std::string_view method, std::span<const ActivityArgument> arguments) {
  if (current == nullptr) {
    throw ActivityCallError("cannot call the activity's \"" + std::string(method) +
                            "\": no Java bridge exists on this platform");
  }
  current->CallActivity(method, arguments);
}

void ActivityBridge::SetIncomingReceiver(IncomingReceiver receiver) {
  const std::lock_guard lock(receiver_->mutex);
  receiver_->receiver = std::move(receiver);
}

void ActivityBridge::DeliverIncoming(IncomingActivityCall call) {
  const std::lock_guard lock(receiver_->mutex);
  if (receiver_->receiver) receiver_->receiver(std::move(call));
}

void DeliverIncomingCallsTo(ActivityBridge& bridge, Runtime& runtime) {
  bridge.SetIncomingReceiver([&runtime](IncomingActivityCall call) {
    runtime.PostMessage(std::move(call.objectName), std::move(call.method), std::move(call.argument).value_or(""));
  });
}

}  // namespace engine
