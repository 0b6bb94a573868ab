#pragma once

#include <jni.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "engine/activity/activity_bridge.h"
#include "engine/activity/jvm/java_runtime.h"

namespace engine {

// Owns one JNI global reference; deleted through the process's JVM, from
// whichever thread lets it go.
template <typename Reference>
class GlobalReference {
 public:
  GlobalReference() = default;
  GlobalReference(JNIEnv& env, Reference local) : reference_(static_cast<Reference>(env.NewGlobalRef(local))) {}
  GlobalReference(GlobalReference&& other) noexcept : reference_(std::exchange(other.reference_, nullptr)) {}
  GlobalReference& operator=(GlobalReference&& other) noexcept {
    std::swap(reference_, other.reference_);
    return *this;
  }
  GlobalReference(const GlobalReference&) = delete;
  GlobalReference& operator=(const GlobalReference&) = delete;
  ~GlobalReference();

  Reference Get() const { return reference_; }

 private:
  Reference reference_ = nullptr;
};

// The process's embedded Java virtual machine, started by the shell with the
// classes of the app's activity on its class path.
//
// The JVM's library is loaded on the first `Start` (see java_runtime.h), and
// the start is tried in a child process first, so a JVM that would end the
// process at start fails `Start` instead.
//
// A process can hold one JVM for its whole life (a second one cannot be made
// after the first is destroyed), so the first `Start` creates it and it lives
// until the process ends; later calls return the same machine and refuse a
// different class path.
//
// Threads: every member may be called from any thread. `Env()` attaches a
// thread the JVM does not know yet, under the name "kestrel-native-N", and
// detaches it again when the thread ends; the starting thread stays attached.
//
// Incoming calls: the player class's `static native SendMessage(objectName,
// method, argument)` is bound to this machine at start. Each call goes to the
// sink installed with `SetIncomingSink`, on the Java thread that made it, or is
// dropped when there is none. `SetIncomingSink` waits for a call in flight to
// leave the old sink, so a sink never runs after it has been replaced.
class JavaVirtualMachine {
 public:
  using IncomingSink = std::function<void(IncomingActivityCall call)>;

  static JavaVirtualMachine& Start(const std::string& classPath);
  // The machine `Start` made; throws JavaError when none was started.
  static JavaVirtualMachine& Running();

  JavaVirtualMachine(const JavaVirtualMachine&) = delete;
  JavaVirtualMachine& operator=(const JavaVirtualMachine&) = delete;

  // The calling thread's JNI environment, attaching the thread if needed.
  JNIEnv& Env();
  const std::string& ClassPath() const { return classPath_; }

  void SetIncomingSink(IncomingSink sink);

  // Finds a class by its binary name with slashes ("kestrel/engine/Player");
  // throws JavaError naming the class.
  GlobalReference<jclass> FindClass(JNIEnv& env, const char* name);

 private:
  explicit JavaVirtualMachine(std::string classPath);
  static void SendMessage(JNIEnv* env, jclass player, jstring objectName, jstring method, jstring argument);

  JavaVM* vm_ = nullptr;
  std::string classPath_;
  std::mutex sinkMutex_;
  IncomingSink sink_;
};

// A frame of local references: every local reference made while it lives is
// released when it ends, so a native thread that never returns to Java does
// not pile them up.
class LocalReferenceFrame {
 public:
  explicit LocalReferenceFrame(JNIEnv& env, jint capacity = 16);
  ~LocalReferenceFrame() { env_.PopLocalFrame(nullptr); }
  LocalReferenceFrame(const LocalReferenceFrame&) = delete;
  LocalReferenceFrame& operator=(const LocalReferenceFrame&) = delete;

 private:
  JNIEnv& env_;
};

// Takes the pending Java exception, if any, and returns its text
// ("java.lang.IllegalStateException: not logged in"); empty when none was
// pending. Needs a live local reference frame.
std::string TakePendingException(JNIEnv& env);
// Throws JavaError with `what` and the pending exception's text, if one is pending.
void ThrowIfJavaFailed(JNIEnv& env, std::string_view what);

// Java strings are UTF-16; the shell's text is UTF-8. Invalid UTF-8 becomes
// U+FFFD, as do unpaired surrogates on the way back.
jstring NewJavaString(JNIEnv& env, std::string_view utf8);
std::string ToUtf8(JNIEnv& env, jstring text);

template <typename Reference>
GlobalReference<Reference>::~GlobalReference() {
  if (reference_ != nullptr) JavaVirtualMachine::Running().Env().DeleteGlobalRef(reference_);
}

}  // namespace engine
