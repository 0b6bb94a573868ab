/*
 * Checks how a JVM is found and how a failed start is reported, without making a JVM in the test
 * process. Tests that probe set JAVA_HOME and JAVA_TOOL_OPTIONS through `ScopedVariable` and then
 * call `ProbeJvmStart`, whose child inherits them. Failures come from fake JDK folders built by
 * `JdkWith`, from a path that does not exist, or from options the JVM rejects. Rows that leave
 * JAVA_HOME unset need a JVM installed in one of the default folders.
 */
#include "engine/activity/jvm/java_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "engine/testing/test_folder.h"

namespace engine {
namespace {

// Sets an environment variable for the life of the scope. This binary starts
// no JVM of its own and runs no other thread, so changing the environment
// here is safe; the probe's child inherits it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    // The value is copied at once, because the pointer from getenv may not survive the setenv that
    // follows. A variable that was not set leaves `old_` empty, and the destructor then unsets it
    // again.
    if (const char* old = ::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedVariable() { Set(old_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Only the pointer is kept, so the name must outlive the scope; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// A JDK folder whose lib/server/libjvm.so is `library` (none: no file).
std::string JdkWith(const testing::TestFolder& folder, const std::string& name,
                    const std::optional<std::filesystem::path>& library, const std::string& text = {}) {
  const auto home = folder.Path() / name;
  std::filesystem::create_directories(home / "lib" / "server");
  if (library) std::filesystem::copy_file(*library, home / "lib" / "server" / "libjvm.so");
  // A non-empty `text` becomes the content of libjvm.so, giving a file that exists but cannot be
  // loaded.
  if (!text.empty()) testing::WriteWholeFile(home / "lib" / "server" / "libjvm.so", text);
  return home.string();
}

std::string ClassesFolder() {
  return (ActivityFolder() / "classes").string();
}

TEST(JavaRuntimeTest, AJvmThatCannotStartFailsTheProbeWithItsReasonAndThisProcessLivesOn) {
  testing::TestFolder folder;
  const std::filesystem::path libraries = std::string(KESTREL_BINARY_DIR) + "/engine/activity/jvm";
  // An empty optional unsets the variable for that row. In the first row the JVM takes a 200 MB
  // initial heap from the environment, which collides with the 128 MB maximum that `CreateJvm`
  // sets.
  const struct {
    const char* name;
    std::optional<std::string> javaHome;
    std::optional<std::string> toolOptions;
    const char* reason;
  } cases[] = {
      {"options the JVM refuses", std::nullopt, "-Xms200m",
       "Initial heap size set to a larger value than the maximum heap size"},
      {"an unknown option", std::nullopt, "-XX:+NoSuchOptionAtAll", "Unrecognized VM option"},
      {"a JVM that ends the process", JdkWith(folder, "exiting", libraries / "libexiting_jvm.so"), std::nullopt,
       "this stand-in JVM ends the process at start"},
      {"a file that is no library", JdkWith(folder, "text", std::nullopt, "not a library"), std::nullopt,
       "no Java virtual machine to load"},
      {"a library without the JVM's entry", JdkWith(folder, "other", libraries / "libnot_a_jvm.so"), std::nullopt,
       "has no JNI_CreateJavaVM"},
      {"no JDK where JAVA_HOME points", (folder.Path() / "nowhere").string(), std::nullopt,
       "no Java virtual machine to load (set JAVA_HOME to a JDK 17)"},
  };
  for (const auto& probe : cases) {
    SCOPED_TRACE(probe.name);
    // Both variables are restored at the end of each pass, so no row sees the settings of the one
    // before.
    ScopedVariable home("JAVA_HOME", probe.javaHome);
    ScopedVariable options("JAVA_TOOL_OPTIONS", probe.toolOptions);
    try {
      ProbeJvmStart(ClassesFolder());
      ADD_FAILURE() << "the probe started the JVM";
    } catch (const JavaError& error) {
      // This prefix appears only when the probe ran and ended by itself with a failure; a probe
      // that could not be spawned or ran out of time is worded differently.
      EXPECT_THAT(error.what(), ::testing::StartsWith("the Java virtual machine does not start: "));
      EXPECT_THAT(error.what(), ::testing::HasSubstr(probe.reason));
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << "one line: " << error.what();
    }
  }
}

TEST(JavaRuntimeTest, TheProbeStartsTheMachinesJvmWithTheActivityClasses) {
  ScopedVariable home("JAVA_HOME", std::nullopt);
  ScopedVariable options("JAVA_TOOL_OPTIONS", std::nullopt);
  EXPECT_NO_THROW(ProbeJvmStart(ClassesFolder()));
  try {
    // A JVM starts even when its class path does not exist, so this failure has to come from the
    // probe looking for the player class.
    ProbeJvmStart("/no/such/classes");
    ADD_FAILURE() << "a class path without the player class passed";
  } catch (const JavaError& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("has no kestrel.engine.Player"));
  }
}

TEST(JavaRuntimeTest, TheActivityFolderIsFoundFromTheExecutableWhereverTheBuildLies) {
  EXPECT_EQ(ActivityFolder(), std::filesystem::path(KESTREL_BINARY_DIR) / "kestrel-activity");
  // `ActivityFolder` itself only checks for the classes folder, so the probe program that
  // `ProbeJvmStart` spawns is checked separately.
  EXPECT_TRUE(std::filesystem::is_regular_file(ActivityFolder() / "kestrel-jvm-probe"));
}

}  // namespace
}  // namespace engine
