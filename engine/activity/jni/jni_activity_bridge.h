#pragma once

#include <map>
#include <mutex>
#include <string>

#include "engine/activity/activity_bridge.h"
#include "engine/activity/jni/java_virtual_machine.h"

namespace engine {

// The activity bridge over JNI: the app's activity is a Java object in the
// process's embedded JVM, found as the player class's current activity the
// way a phone's engine finds it.
//
// A call names an activity method and boxes its arguments in order (ints as
// java.lang.Integer, strings as java.lang.String); the method is looked up by
// name and that exact list of parameter types, returning void. Incoming calls
// are the player's `SendMessage(objectName, method, argument)`, made on the
// activity's own threads; they reach the incoming receiver on that thread
// (see ActivityBridge), never after the bridge is destroyed.
//
// Lifetime: the constructor starts the JVM if the process has none yet and
// launches a fresh activity of `activityClass`; the destructor stops taking
// incoming calls, then destroys the activity, whose threads have ended when it
// returns. One JNI bridge may live at a time, as the device has one activity.
//
// Threads: construction and destruction on the main thread. `CallActivity`
// from any thread (a thread new to the JVM is attached for its lifetime).
// Every JNI step runs inside its own local reference frame, so no local
// reference outlives a call.
class JniActivityBridge final : public ActivityBridge {
 public:
  static constexpr const char* GAME_ACTIVITY = "kestrel.app.GameActivity";

  struct Options {
    // Where the activity's classes are; `ActivityClassPath()` for this build's.
    std::string classPath = ActivityClassPath();
    // The binary name of the activity class.
    std::string activityClass = GAME_ACTIVITY;
    // The emulated device's own folder (the album lives under it).
    std::string deviceFolder;
  };

  // The folder of the activity classes that this build or installation
  // ships, found from the running executable; throws JavaError when there
  // is none.
  static std::string ActivityClassPath();

  explicit JniActivityBridge(Options options);
  ~JniActivityBridge() override;

  void CallActivity(std::string_view method, std::span<const ActivityArgument> arguments) override;

  JavaVirtualMachine& Machine() const { return machine_; }
  // A local reference to the running activity, inside the caller's frame;
  // throws ActivityCallError when there is none.
  jobject CurrentActivity(JNIEnv& env) const;

 private:
  void CallActivityMethod(std::string_view method, std::span<const ActivityArgument> arguments);
  jmethodID FindMethod(JNIEnv& env, jclass activityClass, std::string_view method, const std::string& signature);

  JavaVirtualMachine& machine_;
  GlobalReference<jclass> player_;
  GlobalReference<jclass> integer_;
  jfieldID currentActivity_ = nullptr;
  jmethodID integerValueOf_ = nullptr;
  std::mutex methodsMutex_;
  std::map<std::string, jmethodID, std::less<>> methods_;  // by name + signature, for the launched class
};

}  // namespace engine
