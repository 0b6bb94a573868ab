/*
 * Finds a JVM library, loads it into this process and starts the JVM, and can first try the same
 * start in a child process. `LoadJvm` walks the paths from `JvmLibraryCandidates` and keeps the
 * entry point it finds for later calls; `CreateJvm` passes that entry point a fixed set of
 * options. `ProbeJvmStart` spawns the probe program from `ActivityFolder`, gathers its output
 * through a pipe and turns a failed start into a one-line `JavaError`.
 */
#include "engine/activity/jvm/java_runtime.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace engine {

namespace {

// Debian's name for the architecture this program runs on, as its JDK
// folders are named ("java-17-openjdk-arm64").
constexpr const char* DebianArchitecture() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "i386";
#elif defined(__arm__)
  return "armhf";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "ppc64el";
#elif defined(__s390x__)
  return "s390x";
#else
  // Null makes `JvmLibraryCandidates` leave out the path that carries an architecture.
  return nullptr;
#endif
}

constexpr const char* kProbeName = "kestrel-jvm-probe";
constexpr auto kProbeLimit = std::chrono::minutes(1);

std::filesystem::path ExecutableFolder() {
  std::error_code error;
  // The link gives the executable's real location, whatever the working directory or the name it
  // was started by.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw JavaError("cannot find this program's own file: /proc/self/exe: " + error.message());
  return executable.parent_path();
}

// What the child said, as one line: its lines that are not blank, joined by
// "; " and cut to a readable length.
std::string OneLine(const std::string& text) {
  std::string line;
  std::size_t start = 0;
  // For example, "  first\r\n\n second" becomes "first; second": each part is trimmed, and the
  // blank line adds no separator.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    start = end + 1;
    // On a blank part the search finds nothing and the whole part is erased. The next line then
    // adds 1 to npos, which wraps to 0, so erasing an already empty string is harmless.
    part.erase(0, part.find_first_not_of(" \t\r"));
    part.erase(part.find_last_not_of(" \t\r") + 1);
    if (part.empty()) continue;
    if (!line.empty()) line += "; ";
    line += part;
  }
  constexpr std::size_t kReadable = 400;
  if (line.size() > kReadable) line = line.substr(0, kReadable) + "...";
  return line;
}

// Closes a descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  // Two owners would close the same number twice, and by the second time it could belong to
  // another open file.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(); }
  int Get() const { return fd_; }
  // Clearing the number lets a caller close early, as `ProbeJvmStart` does with its writing end,
  // without the destructor closing it again.
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

std::vector<std::filesystem::path> JvmLibraryCandidates() {
  const std::filesystem::path library = std::filesystem::path("lib") / "server" / "libjvm.so";
  // An empty JAVA_HOME counts as unset.
  if (const char* home = std::getenv("JAVA_HOME"); home != nullptr && *home != '\0') {
    return {std::filesystem::path(home) / library};
  }
  std::vector<std::filesystem::path> candidates = {std::filesystem::path("/usr/lib/jvm/default-java") / library};
  if (const char* architecture = DebianArchitecture()) {
    // On x86-64 this gives /usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so.
    candidates.push_back(std::filesystem::path("/usr/lib/jvm") / (std::string("java-17-openjdk-") + architecture) /
                         library);
  }
  return candidates;
}

namespace {

using CreateJavaVmFunction = jint (*)(JavaVM**, void**, void*);

CreateJavaVmFunction LoadJvm() {
  static std::mutex loadMutex;
  static CreateJavaVmFunction loaded = nullptr;  // once loaded, never unloaded
  // Held during the whole search, so threads calling together load one JVM library between them. A
  // failed search leaves `loaded` null, and the next call looks again with the environment as it
  // is then.
  const std::lock_guard lock(loadMutex);
  if (loaded != nullptr) return loaded;
  std::string tried;
  for (const auto& candidate : JvmLibraryCandidates()) {
    if (!tried.empty()) tried += "; ";
    // RTLD_NOW makes a library with unresolved functions fail here, where the next candidate can
    // still be tried. RTLD_GLOBAL offers its symbols to libraries loaded later.
    void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) {
      const char* reason = ::dlerror();
      tried += reason != nullptr ? reason : candidate.string() + ": cannot be loaded";
      continue;
    }
    if (void* create = ::dlsym(handle, "JNI_CreateJavaVM")) {
      // The handle is deliberately not closed on this path, since the stored function lives in the
      // library.
      loaded = reinterpret_cast<CreateJavaVmFunction>(create);
      return loaded;
    }
    tried += candidate.string() + " has no JNI_CreateJavaVM";
    ::dlclose(handle);
  }
  throw JavaError("no Java virtual machine to load (set JAVA_HOME to a JDK 17): " + tried);
}

}  // namespace

jint CreateJvm(const std::string& classPath, JavaVM*& vm, JNIEnv*& env) {
  const CreateJavaVmFunction create = LoadJvm();
  // -Xrs leaves SIGINT, SIGTERM and SIGQUIT to the shell; no outside tool may
  // attach to the game's JVM; the serial collector keeps its own threads few.
  std::vector<std::string> options = {
      "-Djava.class.path=" + classPath, "-Xrs", "-XX:+DisableAttachMechanism", "-Xmx128m", "-XX:+UseSerialGC",
      "-Djava.awt.headless=true"};
  std::vector<JavaVMOption> jvmOptions;
  // Each entry points into a string of `options`, so that vector must be complete before this loop
  // and stay unchanged until `create` returns.
  for (auto& option : options) jvmOptions.push_back({option.data(), nullptr});
  JavaVMInitArgs arguments{};
  arguments.version = JNI_VERSION_10;
  arguments.nOptions = static_cast<jint>(jvmOptions.size());
  arguments.options = jvmOptions.data();
  // An option the JVM does not recognize fails the start instead of being skipped silently.
  arguments.ignoreUnrecognized = JNI_FALSE;
  return create(&vm, reinterpret_cast<void**>(&env), &arguments);
}

std::filesystem::path ActivityFolder() {
  const auto start = ExecutableFolder();
  // An executable in /opt/game/bin is looked for in /opt/game/bin, /opt/game, /opt and /, and the
  // nearest match wins.
  for (auto folder = start;; folder = folder.parent_path()) {
    std::error_code error;
    // With the error code given, a folder that cannot be examined counts as no match and the climb
    // goes on instead of throwing.
    if (std::filesystem::is_directory(folder / "kestrel-activity" / "classes", error)) {
      return folder / "kestrel-activity";
    }
    // The root is its own parent. Testing this after the lookup means that the root is searched
    // too.
    if (folder == folder.parent_path()) break;
  }
  throw JavaError("no kestrel-activity folder with the activity's classes beside " + start.string() +
                  " or in a folder above it");
}

void ProbeJvmStart(const std::string& classPath) {
  const std::string probe = (ActivityFolder() / kProbeName).string();
  int ends[2];
  // Close-on-exec keeps both pipe ends out of the child; the copies made onto its stdout and
  // stderr below do not carry the flag and stay open.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw JavaError(std::string("cannot make a pipe: ") + std::strerror(errno));
  Descriptor reading(ends[0]);
  Descriptor writing(ends[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writing.Get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, writing.Get(), STDERR_FILENO);
  // `argv` needs writable character pointers, so these copies must live until the spawn call
  // returns.
  std::string argument0 = probe;
  std::string argument1 = classPath;
  char* argv[] = {argument0.data(), argument1.data(), nullptr};
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, probe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held its own writing end, the read below could never report end of file,
  // and even a successful probe would last until the limit.
  writing.Reset();
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) throw JavaError("cannot run " + probe + ": " + std::strerror(spawned));

  std::string said;
  bool late = false;
  // One fixed deadline for the whole run: output from the child does not extend it.
  const auto giveUp = std::chrono::steady_clock::now() + kProbeLimit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      ::kill(child, SIGKILL);
      break;
    }
    pollfd ready{reading.Get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    // After a timeout there is nothing to read; the next pass finds no time left and kills the
    // child.
    if (polled <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(reading.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // End of file comes once the child's side of the pipe is fully closed, normally when it exits.
    if (got <= 0) break;
    said.append(buffer, static_cast<std::size_t>(got));
    // Reading goes on so that a talkative child never blocks on a full pipe, but only the last
    // 65536 bytes are kept.
    if (said.size() > 65536) said.erase(0, said.size() - 65536);
  }
  int status = 0;
  // Reached on the killed path as well, so the child is always reaped and leaves no zombie.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Tested before the status, which would otherwise report our own SIGKILL as the cause.
  if (late) throw JavaError("the Java virtual machine did not start within a minute");
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  std::string reason = OneLine(said);
  // The child's own words are preferred; the signal or exit status is the reason only when it
  // printed nothing but blanks.
  if (reason.empty()) {
    reason = WIFSIGNALED(status) ? "it died of signal " + std::to_string(WTERMSIG(status))
                                 : "it ended with status " + std::to_string(WEXITSTATUS(status));
  }
  throw JavaError("the Java virtual machine does not start: " + reason);
}

}  // namespace engine
