#include "engine/device/package_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <string>

#include "engine/testing/test_folder.h"

namespace engine {
namespace {

using ::testing::StartsWith;

// Writes a zip holding `entries` (name to bytes), as an app package would.
void WritePackage(const std::filesystem::path& file, const std::map<std::string, std::string>& entries) {
  int code = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr) << "cannot create " << file << ", libzip code " << code;
  for (const auto& [name, bytes] : entries) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    ASSERT_NE(source, nullptr);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0) << zip_strerror(archive);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

class PackageReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WritePackage(Package(), {{"assets/files.txt", "lua/Main.lua|abc|12\n"},
                             {"assets/lua/Main.lua", "return 1\n"},
                             {"assets/empty.bin", ""},
                             {"assets/binary.bin", binary_}});
  }
  std::filesystem::path Package() const { return folder_ / "base.apk"; }
  std::string InPackage(const std::string& entry) const { return "jar:file://" + Package().string() + "!/" + entry; }

  testing::TestFolder folder_;
  const std::string binary_ = std::string("\x00\x01\xFF\x7F", 4) + std::string(100000, 'q');
};

TEST_F(PackageReaderTest, ReadsEntriesOfThePackageThroughItsJarLocation) {
  PackageReader reader;
  const struct {
    std::string entry;
    std::string content;
  } cases[] = {
      {"assets/files.txt", "lua/Main.lua|abc|12\n"},
      {"assets/lua/Main.lua", "return 1\n"},
      {"assets/empty.bin", ""},
      {"assets/binary.bin", binary_},
  };
  for (const auto& entry : cases) {
    const PackageReadResult result = reader.Read(InPackage(entry.entry));
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(result.content, entry.content) << entry.entry;
  }
}

TEST_F(PackageReaderTest, ReadsPlainPathsAndFileLocationsDirectly) {
  testing::WriteWholeFile(folder_ / "plain.txt", "plain bytes");
  PackageReader reader;
  for (const std::string& location : {(folder_ / "plain.txt").string(), "file://" + (folder_ / "plain.txt").string()}) {
    const PackageReadResult result = reader.Read(location);
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(result.content, "plain bytes") << location;
  }
}

TEST_F(PackageReaderTest, FailuresSayWhichFileFailed) {
  testing::WriteWholeFile(folder_ / "not-a-zip.apk", "this is not a zip archive");
  const struct {
    std::string location;
    std::string errorStart;
  } cases[] = {
      {InPackage("assets/missing.txt"), "cannot read assets/missing.txt in package " + Package().string() + ": "},
      {"jar:file://" + (folder_ / "absent.apk").string() + "!/assets/files.txt",
       "cannot open package " + (folder_ / "absent.apk").string() + ": "},
      {"jar:file://" + (folder_ / "not-a-zip.apk").string() + "!/assets/files.txt",
       "cannot open package " + (folder_ / "not-a-zip.apk").string() + ": "},
      {"jar:file://" + Package().string() + "/assets/files.txt", "cannot read jar:file://"},
      {(folder_ / "absent.txt").string(), "cannot read " + (folder_ / "absent.txt").string() + ": "},
      {"file://" + folder_.Path().string(), "cannot read " + folder_.Path().string() + ": it is a folder"},
  };
  PackageReader reader;
  for (const auto& entry : cases) {
    const PackageReadResult result = reader.Read(entry.location);
    EXPECT_FALSE(result) << entry.location;
    EXPECT_THAT(result.error, StartsWith(entry.errorStart)) << entry.location;
    EXPECT_EQ(result.content, "");
  }
}

TEST_F(PackageReaderTest, SwitchingPackagesReadsFromTheNewOne) {
  const auto other = folder_ / "other.apk";
  WritePackage(other, {{"assets/files.txt", "other index"}});
  PackageReader reader;
  EXPECT_EQ(reader.Read(InPackage("assets/files.txt")).content, "lua/Main.lua|abc|12\n");
  EXPECT_EQ(reader.Read("jar:file://" + other.string() + "!/assets/files.txt").content, "other index");
  EXPECT_EQ(reader.Read(InPackage("assets/lua/Main.lua")).content, "return 1\n");
}

}  // namespace
}  // namespace engine
