#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

class Runtime;

// One argument of a call into the app's activity: boxed as a Java integer or
// a Java string, in order.
using ActivityArgument = std::variant<std::int32_t, std::string>;

// A call the activity makes into the app: the engine's message call to the
// first active scene object named `objectName`, method `method`, with one
// string argument or none.
struct IncomingActivityCall {
  std::string objectName;
  std::string method;
  std::optional<std::string> argument;
};

// A call the activity could not take: it lacks the method, it threw, or no
// bridge exists on this platform. The text names the method.
class ActivityCallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The platform's bridge to the app's Java activity, which carries the channel
// SDKs and a few device services. Outgoing calls name an activity method and
// box their arguments; they return at once, and any answer comes back later
// as an incoming call.
//
// Threads: `CallActivity` on the main thread. Incoming calls may arrive on any
// thread (the Java side calls from its own); the bridge hands each to the
// receiver installed with `SetIncomingReceiver` on the thread it arrived on,
// and the receiver queues it for the main thread (the host installs one that
// posts into the runtime's message queue). Without a receiver incoming calls
// are dropped.
//
// One bridge is current per process, as the device has one activity: the
// constructor makes the new bridge current, the destructor restores whichever
// was current before. Main thread only for both.
class ActivityBridge {
 public:
  using IncomingReceiver = std::function<void(IncomingActivityCall call)>;

  ActivityBridge();
  virtual ~ActivityBridge();
  ActivityBridge(const ActivityBridge&) = delete;
  ActivityBridge& operator=(const ActivityBridge&) = delete;

  // The current bridge, or nullptr when none exists (a platform without Java).
  static ActivityBridge* Current();
  // Calls `method` on the current bridge; throws ActivityCallError naming the
  // method when there is no bridge, or when the activity cannot take it.
  static void Call(std::string_view method, std::span<const ActivityArgument> arguments = {});
  static void Call(std::string_view method, std::initializer_list<ActivityArgument> arguments) {
    Call(method, std::span<const ActivityArgument>(arguments.begin(), arguments.size()));
  }

  // Calls the activity's method `method` with `arguments`; throws
  // ActivityCallError when the activity lacks the method or the call fails.
  virtual void CallActivity(std::string_view method, std::span<const ActivityArgument> arguments) = 0;

  void SetIncomingReceiver(IncomingReceiver receiver);

 protected:
  // Implementations call this for every call the activity makes; any thread.
  void DeliverIncoming(IncomingActivityCall call);

 private:
  ActivityBridge* previous_ = nullptr;
  struct Receiver;
  std::shared_ptr<Receiver> receiver_;
};

// Installs on `bridge` a receiver that posts every incoming call into
// `runtime`'s message queue, so that it reaches its scene object on the main
// thread in the next frame, in arrival order; a call without an argument
// arrives with the empty text. The runtime must outlive the bridge, or the
// receiver must be replaced first.
void DeliverIncomingCallsTo(ActivityBridge& bridge, Runtime& runtime);

}  // namespace engine
