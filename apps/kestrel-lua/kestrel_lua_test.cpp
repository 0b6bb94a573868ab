// Runs the kestrel-lua executable as a shell user would and checks its exit
// status and what it printed.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/testing/test_folder.h"

extern char** environ;

namespace {

using ::testing::HasSubstr;

struct Outcome {
  int status = -1;  // the exit status, -1 when it did not exit normally
  std::string out;
  std::string err;
};

class KestrelLuaRun : public ::testing::Test {
 protected:
  // Runs the tool with `arguments` in the test folder, standard output and
  // standard error each to a file of their own.
  Outcome Run(const std::vector<std::string>& arguments) {
    const std::string tool = std::string(KESTREL_BINARY_DIR) + "/apps/kestrel-lua/kestrel-lua";
    std::vector<std::string> words = {tool};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const std::string outFile = (folder_ / "stdout").string();
    const std::string errFile = (folder_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Outcome outcome;
    if (spawned != 0) return outcome;
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = engine::testing::ReadWholeFile(outFile);
    outcome.err = engine::testing::ReadWholeFile(errFile);
    return outcome;
  }

  std::string Script(const std::string& text) {
    const auto file = folder_ / "script.lua";
    engine::testing::WriteWholeFile(file, text);
    return file.string();
  }

  engine::testing::TestFolder folder_;
};

TEST_F(KestrelLuaRun, ExitStatusAndTheLineItPrints) {
  struct Case {
    std::vector<std::string> options;  // before FILE
    std::string script;
    int status;
    std::string err;
    std::string out;
  };
  const std::string badNumber =
      "kestrel-lua: bad argument #1 to 'os.exit' (a whole number from 0 to 255 expected, got ";
  const std::vector<Case> cases = {
      {{}, "os.exit()", 0, "", ""},
      {{}, "os.exit(true)", 0, "", ""},
      {{}, "os.exit(false)", 1, "", ""},
      {{}, "os.exit(7)", 7, "", ""},
      {{}, "os.exit(255)", 255, "", ""},
      {{}, "os.exit('3')", 3, "", ""},
      {{},
       "os.exit('x')",
       1,
       "kestrel-lua: bad argument #1 to 'os.exit' (boolean or number expected, got string)\n",
       ""},
      {{}, "os.exit({})", 1, "kestrel-lua: bad argument #1 to 'os.exit' (boolean or number expected, got table)\n", ""},
      {{}, "os.exit(1e300)", 1, badNumber + "1e+300)\n", ""},
      {{}, "os.exit(256)", 1, badNumber + "256)\n", ""},
      {{}, "os.exit(-1)", 1, badNumber + "-1)\n", ""},
      {{}, "os.exit(2.5)", 1, badNumber + "2.5)\n", ""},
      // os.exit leaves at once from wherever it is called, with nothing after it run.
      {{}, "pcall(os.exit, 3) print('ran on')", 3, "", ""},
      {{},
       "FrameEvents.Update:Add(function() os.exit(4) end) FrameEvents.Update:Add(function() print('ran on') end)",
       4,
       "",
       ""},
      {{}, "WrapCoroutine(function() WaitFrame() os.exit(5) print('ran on') end)", 5, "", ""},
      {{}, "StartTask(function() WaitFor(function() return true end) os.exit(6) end)", 6, "", ""},
      {{}, "io.write('kept') print(' too') os.exit(8)", 8, "", "kept too\n"},
      // A script that never asks to leave runs into the frame limit, which is a failure.
      {{"--frames", "3"},
       "local waiting = true",
       1,
       "kestrel-lua: frame limit of 3 frames reached before os.exit\n",
       ""},
      {{"--frames", "x"},
       "os.exit(0)",
       2,
       "kestrel-lua: --frames takes a whole number of frames, 0 or more (got 'x')\n"
       "usage: kestrel-lua [--frames N] [--frame-seconds S] [--config FILE] FILE [ARG...]\n",
       ""},
      {{"--frame-seconds", "nan"},
       "os.exit(0)",
       2,
       "kestrel-lua: --frame-seconds takes a number of seconds, 0 or more (got 'nan')\n"
       "usage: kestrel-lua [--frames N] [--frame-seconds S] [--config FILE] FILE [ARG...]\n",
       ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.script);
    std::vector<std::string> arguments = test.options;
    arguments.push_back(Script(test.script));
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status, test.status);
    EXPECT_EQ(outcome.err, test.err);
    EXPECT_EQ(outcome.out, test.out);
  }
}

// Among the faults it guards against: /dev/zero was read for ever (5 GB
// after 8 s) and a FIFO was waited on for ever.
TEST_F(KestrelLuaRun, AFileThatCannotBeReadIsOneLineAndStatusTwo) {
  const std::string folder = folder_.Path().string();
  const std::string fifo = folder + "/fifo.lua";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string script = Script("os.exit(0)");
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{folder}, "kestrel-lua: cannot read " + folder + ": Is a directory\n"},
      {{folder + "/none.lua"}, "kestrel-lua: cannot read " + folder + "/none.lua: No such file or directory\n"},
      {{"/dev/zero"}, "kestrel-lua: cannot read /dev/zero: not a regular file (a character device)\n"},
      {{fifo}, "kestrel-lua: cannot read " + fifo + ": not a regular file (a FIFO)\n"},
      {{"--config", fifo, script},
       "kestrel-lua: cannot read configuration " + fifo + ": not a regular file (a FIFO)\n"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.arguments.front());
    const Outcome outcome = Run(test.arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, test.err);
  }
}

TEST_F(KestrelLuaRun, HelpListsTheExitStatuses) {
  const Outcome help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_THAT(help.out, HasSubstr("Exit status:\n"));
  EXPECT_THAT(help.out, HasSubstr("the frame limit passed before os.exit"));
}

}  // namespace
