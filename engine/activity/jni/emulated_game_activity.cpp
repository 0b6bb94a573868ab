#include "engine/activity/jni/emulated_game_activity.h"

namespace engine {

namespace {

std::vector<std::string> ToStrings(JNIEnv& env, jobjectArray array) {
  std::vector<std::string> strings;
  if (array == nullptr) return strings;
  const jsize length = env.GetArrayLength(array);
  for (jsize index = 0; index < length; ++index) {
    const auto element = static_cast<jstring>(env.GetObjectArrayElement(array, index));
    strings.push_back(ToUtf8(env, element));
    env.DeleteLocalRef(element);
  }
  return strings;
}

jobjectArray ToJavaArray(JNIEnv& env, const std::vector<std::optional<std::string>>& strings) {
  const jclass stringClass = env.FindClass("java/lang/String");
  ThrowIfJavaFailed(env, "cannot find java.lang.String");
  const jobjectArray array = env.NewObjectArray(static_cast<jsize>(strings.size()), stringClass, nullptr);
  ThrowIfJavaFailed(env, "cannot make an array of " + std::to_string(strings.size()) + " strings");
  for (std::size_t index = 0; index < strings.size(); ++index) {
    if (!strings[index]) continue;
    const jstring element = NewJavaString(env, *strings[index]);
    env.SetObjectArrayElement(array, static_cast<jsize>(index), element);
    env.DeleteLocalRef(element);
  }
  return array;
}

}  // namespace

template <typename Call>
auto EmulatedGameActivity::Control(const char* method, const char* signature, Call&& call) const {
  JNIEnv& env = bridge_.Machine().Env();
  const LocalReferenceFrame frame(env);
  const jobject activity = bridge_.CurrentActivity(env);
  const jmethodID id = env.GetMethodID(env.GetObjectClass(activity), method, signature);
  ThrowIfJavaFailed(env, std::string("the game activity has no control ") + method + signature);
  auto result = call(env, activity, id);
  ThrowIfJavaFailed(env, std::string("the game activity's ") + method + " failed");
  return result;
}

std::vector<std::string> EmulatedGameActivity::StringArrayControl(const char* method) const {
  return Control(method, "()[Ljava/lang/String;", [](JNIEnv& env, jobject activity, jmethodID id) {
    const auto array = static_cast<jobjectArray>(env.CallObjectMethod(activity, id));
    return env.ExceptionCheck() ? std::vector<std::string>{} : ToStrings(env, array);
  });
}

std::vector<std::string> EmulatedGameActivity::RecordedCalls() const {
  return StringArrayControl("recordedCalls");
}

std::vector<std::string> EmulatedGameActivity::JavaThreadNames() const {
  return StringArrayControl("threadNames");
}

void EmulatedGameActivity::FailCallsOf(const std::string& method, const std::string& message) const {
  Control("failCallsOf", "(Ljava/lang/String;Ljava/lang/String;)V", [&](JNIEnv& env, jobject activity, jmethodID id) {
    env.CallVoidMethod(activity, id, NewJavaString(env, method), NewJavaString(env, message));
    return 0;
  });
}

void EmulatedGameActivity::RecordCalls(bool record) const {
  Control("recordCalls", "(Z)V", [&](JNIEnv& env, jobject activity, jmethodID id) {
    env.CallVoidMethod(activity, id, static_cast<jboolean>(record ? JNI_TRUE : JNI_FALSE));
    return 0;
  });
}

void EmulatedGameActivity::FailLogins(bool fail) const {
  Control("failLogins", "(Z)V", [&](JNIEnv& env, jobject activity, jmethodID id) {
    env.CallVoidMethod(activity, id, static_cast<jboolean>(fail ? JNI_TRUE : JNI_FALSE));
    return 0;
  });
}

void EmulatedGameActivity::SetLoginAnswer(const std::string& data, int delayMilliseconds) const {
  Control("setLoginAnswer", "(Ljava/lang/String;I)V", [&](JNIEnv& env, jobject activity, jmethodID id) {
    env.CallVoidMethod(activity, id, NewJavaString(env, data), static_cast<jint>(delayMilliseconds));
    return 0;
  });
}

void EmulatedGameActivity::SetRealNameAge(const std::string& age) const {
  Control("setRealNameAge", "(Ljava/lang/String;)V", [&](JNIEnv& env, jobject activity, jmethodID id) {
    env.CallVoidMethod(activity, id, NewJavaString(env, age));
    return 0;
  });
}

void EmulatedGameActivity::SwitchAccount(const std::string& data) const {
  Control("switchAccount", "(Ljava/lang/String;)V", [&](JNIEnv& env, jobject activity, jmethodID id) {
    env.CallVoidMethod(activity, id, NewJavaString(env, data));
    return 0;
  });
}

void EmulatedGameActivity::WakeUp(const std::string& platform) const {
  Control("wakeUp", "(Ljava/lang/String;)V", [&](JNIEnv& env, jobject activity, jmethodID id) {
    env.CallVoidMethod(activity, id, NewJavaString(env, platform));
    return 0;
  });
}

void EmulatedGameActivity::SendFromSdkThread(const std::vector<IncomingActivityCall>& calls) const {
  std::vector<std::optional<std::string>> objects;
  std::vector<std::optional<std::string>> methods;
  std::vector<std::optional<std::string>> arguments;
  for (const auto& call : calls) {
    objects.emplace_back(call.objectName);
    methods.emplace_back(call.method);
    arguments.push_back(call.argument);
  }
  Control("sendFromSdkThread", "([Ljava/lang/String;[Ljava/lang/String;[Ljava/lang/String;)V",
          [&](JNIEnv& env, jobject activity, jmethodID id) {
            env.CallVoidMethod(activity, id, ToJavaArray(env, objects), ToJavaArray(env, methods),
                               ToJavaArray(env, arguments));
            return 0;
          });
}

void EmulatedGameActivity::SendRepeatedly(int count, const IncomingActivityCall& call) const {
  Control("sendRepeatedly", "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
          [&](JNIEnv& env, jobject activity, jmethodID id) {
            const jstring argument = call.argument ? NewJavaString(env, *call.argument) : nullptr;
            env.CallVoidMethod(activity, id, static_cast<jint>(count), NewJavaString(env, call.objectName),
                               NewJavaString(env, call.method), argument);
            return 0;
          });
}

void EmulatedGameActivity::AwaitSdkThreadIdle() const {
  Control("awaitSdkThreadIdle", "()V", [](JNIEnv& env, jobject activity, jmethodID id) {
    env.CallVoidMethod(activity, id);
    return 0;
  });
}

void EmulatedGameActivity::TrackArguments(bool track) const {
  Control("trackArguments", "(Z)V", [&](JNIEnv& env, jobject activity, jmethodID id) {
    env.CallVoidMethod(activity, id, static_cast<jboolean>(track ? JNI_TRUE : JNI_FALSE));
    return 0;
  });
}

int EmulatedGameActivity::LiveTrackedArguments() const {
  return Control("liveTrackedArguments", "()I", [](JNIEnv& env, jobject activity, jmethodID id) {
    return static_cast<int>(env.CallIntMethod(activity, id));
  });
}

std::string EmulatedGameActivity::AlbumFolder() const {
  return Control("albumFolder", "()Ljava/lang/String;", [](JNIEnv& env, jobject activity, jmethodID id) {
    return ToUtf8(env, static_cast<jstring>(env.CallObjectMethod(activity, id)));
  });
}

}  // namespace engine
