// Starts the shell's JVM once and ends, so that a JVM which ends its process
// at start (bad options, a broken library) ends this child rather than the
// shell. Exits 0 when the JVM started and found the activity's player class;
// otherwise its output holds the JVM's own complaint or ours.
//
//   kestrel-jvm-probe CLASS_PATH

#include <unistd.h>

#include <cstdio>

#include "engine/activity/jvm/java_runtime.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CLASS_PATH\n", argv[0]);
    return 2;
  }
  try {
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    if (const jint created = engine::CreateJvm(argv[1], vm, env); created != JNI_OK) {
      std::fprintf(stderr, "JNI_CreateJavaVM returned %d\n", static_cast<int>(created));
      ::_exit(1);
    }
    if (env->FindClass("kestrel/engine/Player") == nullptr) {
      env->ExceptionClear();
      std::fprintf(stderr, "the class path \"%s\" has no kestrel.engine.Player\n", argv[1]);
      ::_exit(1);
    }
  } catch (const engine::JavaError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    ::_exit(1);
  }
  // Without tearing the JVM down: it only had to start.
  std::fflush(nullptr);
  ::_exit(0);
}
