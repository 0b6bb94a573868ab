#include "engine/activity/jni/jni_activity_bridge.h"

#include <atomic>

namespace engine {

namespace {

std::atomic<bool> bridgeAlive = false;

std::string DescribeParameters(std::span<const ActivityArgument> arguments) {
  std::string text = "(";
  for (const auto& argument : arguments) {
    if (text.size() > 1) text += ", ";
    text += std::holds_alternative<std::int32_t>(argument) ? "Integer" : "String";
  }
  return text + ")";
}

std::string Signature(std::span<const ActivityArgument> arguments) {
  std::string signature = "(";
  for (const auto& argument : arguments) {
    signature += std::holds_alternative<std::int32_t>(argument) ? "Ljava/lang/Integer;" : "Ljava/lang/String;";
  }
  return signature + ")V";
}

}  // namespace

std::string JniActivityBridge::ActivityClassPath() {
  return (ActivityFolder() / "classes").string();
}

JniActivityBridge::JniActivityBridge(Options options) : machine_(JavaVirtualMachine::Start(options.classPath)) {
  if (bridgeAlive.exchange(true)) {
    throw ActivityCallError("cannot launch a second activity: a Java activity bridge exists already");
  }
  try {
    JNIEnv& env = machine_.Env();
    player_ = machine_.FindClass(env, "kestrel/engine/Player");
    integer_ = machine_.FindClass(env, "java/lang/Integer");
    currentActivity_ = env.GetStaticFieldID(player_.Get(), "currentActivity", "Lkestrel/engine/Activity;");
    ThrowIfJavaFailed(env, "the player class has no field currentActivity");
    integerValueOf_ = env.GetStaticMethodID(integer_.Get(), "valueOf", "(I)Ljava/lang/Integer;");
    ThrowIfJavaFailed(env, "cannot find Integer.valueOf");

    machine_.SetIncomingSink([this](IncomingActivityCall call) { DeliverIncoming(std::move(call)); });
    const LocalReferenceFrame frame(env);
    const jmethodID launch = env.GetStaticMethodID(player_.Get(), "launch", "(Ljava/lang/String;Ljava/lang/String;)V");
    ThrowIfJavaFailed(env, "the player class has no launch method");
    env.CallStaticVoidMethod(player_.Get(), launch, NewJavaString(env, options.activityClass),
                             NewJavaString(env, options.deviceFolder));
    ThrowIfJavaFailed(env, "cannot launch the activity " + options.activityClass);
  } catch (...) {
    machine_.SetIncomingSink(nullptr);
    bridgeAlive = false;
    throw;
  }
}

JniActivityBridge::~JniActivityBridge() {
  // Incoming calls stop first, so that none reaches a receiver while the
  // activity's threads wind down.
  machine_.SetIncomingSink(nullptr);
  try {
    JNIEnv& env = machine_.Env();
    const LocalReferenceFrame frame(env);
    const jmethodID finish = env.GetStaticMethodID(player_.Get(), "finish", "()V");
    if (finish != nullptr) env.CallStaticVoidMethod(player_.Get(), finish);
    if (env.ExceptionCheck()) env.ExceptionClear();
  } catch (const JavaError&) {
    // The JVM is unreachable; there is no activity left to finish.
  }
  bridgeAlive = false;
}

jobject JniActivityBridge::CurrentActivity(JNIEnv& env) const {
  const jobject activity = env.GetStaticObjectField(player_.Get(), currentActivity_);
  if (activity == nullptr) throw ActivityCallError("the Java player has no current activity");
  return activity;
}

jmethodID JniActivityBridge::FindMethod(JNIEnv& env, jclass activityClass, std::string_view method,
                                        const std::string& signature) {
  const std::string key = std::string(method) + signature;
  {
    const std::lock_guard lock(methodsMutex_);
    if (const auto found = methods_.find(key); found != methods_.end()) return found->second;
  }
  const jmethodID id = env.GetMethodID(activityClass, std::string(method).c_str(), signature.c_str());
  if (id == nullptr) return nullptr;
  const std::lock_guard lock(methodsMutex_);
  methods_.emplace(key, id);
  return id;
}

void JniActivityBridge::CallActivity(std::string_view method, std::span<const ActivityArgument> arguments) {
  try {
    CallActivityMethod(method, arguments);
  } catch (const JavaError& error) {
    throw ActivityCallError("cannot call the activity's \"" + std::string(method) + "\": " + error.what());
  }
}

void JniActivityBridge::CallActivityMethod(std::string_view method, std::span<const ActivityArgument> arguments) {
  JNIEnv& env = machine_.Env();
  const LocalReferenceFrame frame(env, static_cast<jint>(8 + arguments.size()));
  const jobject activity = CurrentActivity(env);
  const jclass activityClass = env.GetObjectClass(activity);
  const std::string signature = Signature(arguments);
  const jmethodID id = FindMethod(env, activityClass, method, signature);
  if (id == nullptr) {
    throw ActivityCallError("the activity has no method \"" + std::string(method) + "\" taking " +
                            DescribeParameters(arguments) + ": " + TakePendingException(env));
  }
  std::vector<jvalue> boxed(arguments.size());
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    if (const auto* number = std::get_if<std::int32_t>(&arguments[index])) {
      boxed[index].l = env.CallStaticObjectMethod(integer_.Get(), integerValueOf_, static_cast<jint>(*number));
    } else {
      boxed[index].l = NewJavaString(env, std::get<std::string>(arguments[index]));
    }
    if (env.ExceptionCheck()) {
      throw ActivityCallError("cannot box argument " + std::to_string(index + 1) + " of \"" + std::string(method) +
                              "\": " + TakePendingException(env));
    }
  }
  env.CallVoidMethodA(activity, id, boxed.data());
  if (env.ExceptionCheck()) {
    throw ActivityCallError("the activity's \"" + std::string(method) + "\" threw: " + TakePendingException(env));
  }
}

}  // namespace engine
