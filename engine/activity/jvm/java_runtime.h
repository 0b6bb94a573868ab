#pragma once

#include <jni.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// Where the shell's JVM comes from. No binary links a Java library: the JVM
// is loaded with dlopen when the JNI bridge is chosen, so a machine without a
// JDK still runs every tool and the recording bridge.
namespace engine {

// The JVM could not be started or a JNI step failed; the text says which and
// carries the Java exception's own text where there was one.
class JavaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The JVM's shared libraries to try, in order: with JAVA_HOME set, its
// lib/server/libjvm.so alone (whoever names a JVM means that one);
// otherwise Debian's default-java and then the OpenJDK 17 of the
// architecture this program was built for.
std::vector<std::filesystem::path> JvmLibraryCandidates();

// Makes the JVM in this process with the shell's options and `classPath`,
// loading the first candidate library that opens and has JNI_CreateJavaVM
// (it stays loaded for the life of the process); returns what
// JNI_CreateJavaVM returned. Throws JavaError naming each library tried and
// why it was not taken when none loads.
jint CreateJvm(const std::string& classPath, JavaVM*& vm, JNIEnv*& env);

// The folder "kestrel-activity" of the build or installation this program
// belongs to, beside its executable or in one of the executable's parent
// folders, so a build folder moved elsewhere keeps its bridge. It holds the
// activity's compiled classes ("classes") and the start probe. Throws
// JavaError naming where it looked.
std::filesystem::path ActivityFolder();

// Starts the JVM with the shell's options in a short child process (the
// probe in the activity folder) and returns once that start succeeded.
// Run before the JVM is made in this process: a JVM that refuses its options
// (JAVA_TOOL_OPTIONS among them) ends the whole process rather than failing
// its start, and a probe that dies costs nothing. Throws JavaError with what
// the child said, as one line, when it did not start the JVM, also when it
// did not end within a minute.
void ProbeJvmStart(const std::string& classPath);

}  // namespace engine
