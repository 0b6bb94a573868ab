#include "engine/activity/jni/java_virtual_machine.h"

#include <atomic>
#include <optional>

namespace engine {

namespace {

// The one machine of the process, made by the first Start. It is never
// destroyed: Java threads may still call into it while the process exits, and
// no second machine could replace it.
std::mutex startMutex;
JavaVirtualMachine* running = nullptr;  // guarded by startMutex; never freed
std::optional<std::string> startFailure;

// Detaches a thread that Env() attached, when the thread ends.
struct ThreadAttachment {
  JavaVM* vm = nullptr;
  ThreadAttachment() = default;
  ThreadAttachment(const ThreadAttachment&) = delete;
  ThreadAttachment& operator=(const ThreadAttachment&) = delete;
  ~ThreadAttachment() {
    if (vm != nullptr) vm->DetachCurrentThread();
  }
};
thread_local ThreadAttachment attachment;
std::atomic<int> attachedThreadCount = 0;

constexpr char32_t REPLACEMENT = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t code) {
  if (code < 0x10000) {
    out.push_back(static_cast<char16_t>(code));
  } else {
    code -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at `at`, advancing it; an overlong form, a
// surrogate, a value past U+10FFFF or a cut sequence reads as one U+FFFD.
char32_t DecodeUtf8(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  int length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 1, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 2, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 3, code = lead & 0x07, minimum = 0x10000;
  } else {
    return REPLACEMENT;
  }
  for (int index = 0; index < length; ++index) {
    if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) return REPLACEMENT;
    code = (code << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return REPLACEMENT;
  return code;
}

}  // namespace

JavaVirtualMachine& JavaVirtualMachine::Start(const std::string& classPath) {
  const std::lock_guard lock(startMutex);
  if (startFailure) throw JavaError(*startFailure);
  if (running == nullptr) {
    try {
      running = new JavaVirtualMachine(classPath);
    } catch (const JavaError& error) {
      startFailure = error.what();
      throw;
    }
  } else if (running->classPath_ != classPath) {
    throw JavaError("the Java virtual machine runs already with the class path \"" + running->classPath_ +
                    "\"; cannot start it again with \"" + classPath + "\"");
  }
  return *running;
}

JavaVirtualMachine& JavaVirtualMachine::Running() {
  const std::lock_guard lock(startMutex);
  if (running == nullptr) throw JavaError("no Java virtual machine was started in this process");
  return *running;
}

JavaVirtualMachine::JavaVirtualMachine(std::string classPath) : classPath_(std::move(classPath)) {
  ProbeJvmStart(classPath_);
  JNIEnv* env = nullptr;
  const jint created = CreateJvm(classPath_, vm_, env);
  if (created != JNI_OK) {
    throw JavaError("cannot start the Java virtual machine with the class path \"" + classPath_ +
                    "\": JNI_CreateJavaVM returned " + std::to_string(created));
  }
  const LocalReferenceFrame frame(*env);
  const jclass player = env->FindClass("kestrel/engine/Player");
  ThrowIfJavaFailed(*env, "cannot find the player class kestrel.engine.Player on \"" + classPath_ + "\"");
  const JNINativeMethod sendMessage = {
      const_cast<char*>("SendMessage"),
      const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
      reinterpret_cast<void*>(&JavaVirtualMachine::SendMessage),
  };
  env->RegisterNatives(player, &sendMessage, 1);
  ThrowIfJavaFailed(*env, "cannot bind kestrel.engine.Player.SendMessage");
}

JNIEnv& JavaVirtualMachine::Env() {
  JNIEnv* env = nullptr;
  const jint state = vm_->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_10);
  if (state == JNI_OK) return *env;
  if (state != JNI_EDETACHED)
    throw JavaError("cannot reach the Java virtual machine: GetEnv returned " + std::to_string(state));
  std::string name = "kestrel-native-" + std::to_string(++attachedThreadCount);
  JavaVMAttachArgs arguments{JNI_VERSION_10, name.data(), nullptr};
  const jint attached = vm_->AttachCurrentThread(reinterpret_cast<void**>(&env), &arguments);
  if (attached != JNI_OK) {
    throw JavaError("cannot attach a thread to the Java virtual machine: AttachCurrentThread returned " +
                    std::to_string(attached));
  }
  attachment.vm = vm_;
  return *env;
}

void JavaVirtualMachine::SetIncomingSink(IncomingSink sink) {
  const std::lock_guard lock(sinkMutex_);
  sink_ = std::move(sink);
}

GlobalReference<jclass> JavaVirtualMachine::FindClass(JNIEnv& env, const char* name) {
  const LocalReferenceFrame frame(env);
  const jclass local = env.FindClass(name);
  ThrowIfJavaFailed(env, std::string("cannot find the Java class ") + name);
  return {env, local};
}

void JavaVirtualMachine::SendMessage(JNIEnv* env, jclass /*player*/, jstring objectName, jstring method,
                                     jstring argument) {
  // No C++ exception may cross back into Java: it becomes a Java exception.
  try {
    IncomingActivityCall call{ToUtf8(*env, objectName), ToUtf8(*env, method), std::nullopt};
    if (argument != nullptr) call.argument = ToUtf8(*env, argument);
    JavaVirtualMachine& machine = Running();
    const std::lock_guard lock(machine.sinkMutex_);
    if (machine.sink_) machine.sink_(std::move(call));
  } catch (const std::exception& error) {
    if (const jclass failure = env->FindClass("java/lang/IllegalStateException")) env->ThrowNew(failure, error.what());
  }
}

LocalReferenceFrame::LocalReferenceFrame(JNIEnv& env, jint capacity) : env_(env) {
  if (env_.PushLocalFrame(capacity) != JNI_OK) {
    env_.ExceptionClear();
    throw JavaError("cannot reserve " + std::to_string(capacity) + " local references in the Java virtual machine");
  }
}

std::string TakePendingException(JNIEnv& env) {
  const jthrowable thrown = env.ExceptionOccurred();
  if (thrown == nullptr) return {};
  env.ExceptionClear();
  const jclass throwable = env.FindClass("java/lang/Throwable");
  const jmethodID toString = throwable ? env.GetMethodID(throwable, "toString", "()Ljava/lang/String;") : nullptr;
  const auto text = toString ? static_cast<jstring>(env.CallObjectMethod(thrown, toString)) : nullptr;
  if (env.ExceptionCheck() || text == nullptr) {
    env.ExceptionClear();
    return "a Java exception whose text could not be read";
  }
  return ToUtf8(env, text);
}

void ThrowIfJavaFailed(JNIEnv& env, std::string_view what) {
  if (!env.ExceptionCheck()) return;
  throw JavaError(std::string(what) + ": " + TakePendingException(env));
}

jstring NewJavaString(JNIEnv& env, std::string_view utf8) {
  std::u16string utf16;
  utf16.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) AppendUtf16(utf16, DecodeUtf8(utf8, at));
  const jstring text = env.NewString(reinterpret_cast<const jchar*>(utf16.data()), static_cast<jsize>(utf16.size()));
  ThrowIfJavaFailed(env, "cannot make a Java string of " + std::to_string(utf8.size()) + " bytes");
  return text;
}

std::string ToUtf8(JNIEnv& env, jstring text) {
  if (text == nullptr) return {};
  const jsize length = env.GetStringLength(text);
  std::u16string utf16(static_cast<std::size_t>(length), u'\0');
  env.GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(utf16.data()));
  std::string utf8;
  utf8.reserve(utf16.size());
  for (std::size_t at = 0; at < utf16.size(); ++at) {
    const char16_t unit = utf16[at];
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < utf16.size() && utf16[at + 1] >= 0xDC00 &&
        utf16[at + 1] <= 0xDFFF) {
      AppendUtf8(utf8, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (utf16[++at] - 0xDC00));
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(utf8, REPLACEMENT);
    } else {
      AppendUtf8(utf8, unit);
    }
  }
  return utf8;
}

}  // namespace engine
