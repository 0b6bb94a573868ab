// The one table of exit statuses, where users read it: each tool's --help
// and the README.
#include "apps/exit-statuses/exit_statuses.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/testing/shell_quoted.h"
#include "engine/testing/test_folder.h"

namespace Kestrel::app {
namespace {

using ::testing::HasSubstr;

// What `command` prints on standard output, and its exit status.
std::pair<std::string, int> Output(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {output, -1};
  std::array<char, 4096> chunk{};
  while (const std::size_t read = std::fread(chunk.data(), 1, chunk.size(), pipe)) output.append(chunk.data(), read);
  const int status = ::pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(ExitStatuses, EachToolsHelpPrintsItsRowsOfTheTable) {
  for (const Tool tool : {Tool::Shell, Tool::Lua, Tool::Pack, Tool::DevServer}) {
    const std::string name(ToolName(tool));
    SCOPED_TRACE(name);
    const auto [help, status] = Output(
        engine::testing::ShellQuoted(std::string(KESTREL_BINARY_DIR) + "/apps/" + name + "/" + name) + " --help");
    EXPECT_EQ(status, 0);
    EXPECT_THAT(help, HasSubstr(ExitStatusHelp(tool)));
  }
}

TEST(ExitStatuses, TheReadmeHoldsTheWholeTable) {
  const std::string readme = engine::testing::ReadWholeFile(std::string(KESTREL_SOURCE_DIR) + "/README.md");
  EXPECT_THAT(readme, HasSubstr(ExitStatusTable()))
      << "README.md's table differs from apps/exit-statuses/exit_statuses.h";
}

}  // namespace
}  // namespace Kestrel::app
