#include "shell/core/regular_file.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/testing/test_folder.h"

namespace Kestrel {
namespace {

using engine::testing::TestFolder;
using engine::testing::WriteWholeFile;

constexpr std::size_t kLimit = 1000;

// The faults it guards against: `kestrel-lua /dev/zero` read for ever, and
// `--config FIFO` waited for ever for a writer.
TEST(RegularFileTest, OnlyARegularFileWithinTheLimitIsReadAndAnythingElseIsRefusedAtOnce) {
  TestFolder folder;
  struct Case {
    std::string title;
    std::function<std::filesystem::path()> make;
    std::string reason;  // empty: read, and the content is what was written
  };
  const std::vector<Case> cases = {
      {"a file at the limit",
       [&] {
         WriteWholeFile(folder / "full", std::string(kLimit, 'f'));
         return folder / "full";
       },
       ""},
      {"an empty file",
       [&] {
         WriteWholeFile(folder / "empty", "");
         return folder / "empty";
       },
       ""},
      {"a byte past the limit",
       [&] {
         WriteWholeFile(folder / "over", std::string(kLimit + 1, 'o'));
         return folder / "over";
       },
       "larger than the limit of 1000 bytes"},
      {"a FIFO nobody writes to",
       [&] {
         EXPECT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0) << std::strerror(errno);
         return folder / "fifo";
       },
       "not a regular file (a FIFO)"},
      {"/dev/zero", [] { return std::filesystem::path("/dev/zero"); }, "not a regular file (a character device)"},
      {"/dev/null", [] { return std::filesystem::path("/dev/null"); }, "not a regular file (a character device)"},
      {"a socket",
       [&] {
         const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         const std::string path = (folder / "socket").string();
         std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
         EXPECT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ::close(listener);
         return folder / "socket";
       },
       "No such device or address"},
      {"a folder",
       [&] {
         std::filesystem::create_directory(folder / "folder");
         return folder / "folder";
       },
       "Is a directory"},
      {"a missing file", [&] { return folder / "absent"; }, "No such file or directory"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.title);
    const auto file = item.make();
    std::string content = "left over";
    const auto failure = ReadRegularFile(file, kLimit, content);
    if (item.reason.empty()) {
      EXPECT_FALSE(failure) << *failure;
      EXPECT_EQ(content, engine::testing::ReadWholeFile(file));
    } else {
      ASSERT_TRUE(failure);
      EXPECT_EQ(*failure, item.reason);
    }
  }
}

}  // namespace
}  // namespace Kestrel
