#include "engine/lua/file_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/lua/script_state.h"
#include "engine/testing/test_folder.h"

namespace engine::lua {
namespace {

// A loader whose stored form is the text "SEALED:" before the chunk, so the
// tests can tell a decoded file from one that was read raw.
class SealedLoader : public FileLoader {
 public:
  int decoded = 0;
  Result<std::string> DecodeChunk(std::string bytes, std::string_view) override {
    ++decoded;
    if (!bytes.starts_with("SEALED:")) return ScriptError{"not sealed", {}};
    return bytes.substr(7);
  }
};

class FileLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root / "lua" / "Logic");
    loader = std::make_shared<SealedLoader>();
    loader->Resolver().AddSearchPath((root / "lua").string());
    state.SetFileLoader(loader);
  }

  void Write(const std::string& relative, const std::string& content) {
    std::ofstream(root / "lua" / relative, std::ios::binary) << content;
  }
  std::string Run(const std::string& code) {
    auto result = state.DoString(code, "=test");
    return result ? std::string() : result.error().message;
  }
  std::string Pattern() const { return (root / "lua" / "?.lua").string(); }
  std::string Path(const std::string& name) const { return (root / "lua" / name).string(); }

  engine::testing::TestFolder folder;
  const std::filesystem::path& root = folder.Path();
  std::shared_ptr<SealedLoader> loader;
  ScriptState state;
};

TEST_F(FileLoaderTest, SearchPathsAreStoredAsPatternsOnce) {
  FileResolver resolver;
  EXPECT_TRUE(resolver.AddSearchPath("/data/lua"));
  EXPECT_FALSE(resolver.AddSearchPath("/data/lua"));
  EXPECT_TRUE(resolver.AddSearchPath("/dev/lua"));
  EXPECT_EQ(resolver.Patterns(), (std::vector<std::string>{"/data/lua/?.lua", "/dev/lua/?.lua"}));
}

TEST_F(FileLoaderTest, NameIsFoundWithAndWithoutTheLuaExtension) {
  Write("Main.lua", "SEALED:return 1");
  for (const char* name : {"Main.lua", "Main"}) {
    auto read = loader->ReadFile(name);
    ASSERT_TRUE(read) << name;
    EXPECT_EQ(*read, "SEALED:return 1");
  }
}

TEST_F(FileLoaderTest, MissingFileListsEveryTriedPath) {
  loader->Resolver().AddSearchPath((root / "other").string());
  std::string tried;
  EXPECT_FALSE(loader->ReadFile("Nope.lua", &tried));
  EXPECT_EQ(tried,
            "\n\tno file '" + Path("Nope.lua") + "'\n\tno file '" + (root / "other" / "Nope.lua").string() + "'");
}

TEST_F(FileLoaderTest, RunFileDecodesCompilesAndRuns) {
  Write("Main.lua", "SEALED:Ran = (Ran or 0) + 1");
  ASSERT_TRUE(state.DoFile("Main.lua"));
  ASSERT_TRUE(state.DoFile("Main"));
  EXPECT_EQ(Run("assert(Ran == 2)"), "");
  EXPECT_EQ(loader->decoded, 2);
}

TEST_F(FileLoaderTest, EveryEntryPointRefusesAFileItCannotDecode) {
  Write("Plain.lua", "Ran = true");
  auto run = state.DoFile("Plain");
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message, "cannot load Plain: not sealed");
  EXPECT_EQ(Run("dofile('Plain')"), "cannot load Plain: not sealed");
  EXPECT_EQ(Run("loadfile('Plain')"), "cannot load Plain: not sealed");
  EXPECT_EQ(Run("require('Plain')"),
            "error loading module 'Plain' from file 'Plain':\n\tcannot load Plain: not sealed");
  EXPECT_EQ(Run("assert(Ran == nil)"), "");
}

TEST_F(FileLoaderTest, MissingFileAtRunFileDofileAndLoadfile) {
  const std::string expected = "cannot open Gone.lua: No such file or directory\n\tno file '" + Path("Gone.lua") + "'";
  auto run = state.DoFile("Gone.lua");
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message, expected);
  EXPECT_EQ(Run("dofile('Gone.lua')"), expected);
  EXPECT_EQ(Run("loadfile('Gone.lua')"), expected);
}

TEST_F(FileLoaderTest, RequireOfAMissingModuleReportsEverySearcher) {
  const std::string message = Run("require('Logic.Gone')");
  EXPECT_TRUE(message.starts_with("test:1: module 'Logic.Gone' not found:")) << message;
  EXPECT_NE(message.find("\n\tno field package.preload['Logic.Gone']"), std::string::npos) << message;
  EXPECT_NE(message.find("\n\tno file '" + Path("Logic/Gone.lua") + "'"), std::string::npos) << message;
  EXPECT_EQ(message.find("cannot open"), std::string::npos) << message;
  EXPECT_EQ(loader->decoded, 0);
}

TEST_F(FileLoaderTest, RequireTurnsDotsIntoFolders) {
  Write("Logic/Game.lua", "SEALED:return {name = ...}");
  EXPECT_EQ(Run("local game = require('Logic.Game') assert(game.name == 'Logic.Game', game.name)"), "");
  EXPECT_EQ(Run("assert(require('Logic.Game') == package.loaded['Logic.Game'])"), "");
  EXPECT_EQ(loader->decoded, 1);
}

TEST_F(FileLoaderTest, PlainFilesOnPackagePathAreNeverFound) {
  Write("Plain.lua", "return 1");
  EXPECT_EQ(Run("package.path = '" + Pattern() + "'"), "");
  EXPECT_NE(Run("require('Plain')"), "");
}

TEST_F(FileLoaderTest, DofileReturnsAllResultsAndLoadfileReportsCompileErrors) {
  Write("Values.lua", "SEALED:return 1, 'two', ...");
  Write("Broken.lua", "SEALED:return +");
  EXPECT_EQ(Run("local a, b, c = dofile('Values') assert(a == 1 and b == 'two' and c == nil)"), "");
  EXPECT_EQ(Run(R"(
    local chunk, message = loadfile('Broken')
    assert(chunk == nil)
    assert(message:find('^Broken.lua:1:'), message)
    local ok = loadfile('Values')
    assert(select(2, ok('x')) == 'two')
  )"),
            "");
}

TEST_F(FileLoaderTest, CompileErrorsNameTheFile) {
  Write("Broken.lua", "SEALED:local x = = 1");
  auto run = state.DoFile("Broken");
  ASSERT_FALSE(run);
  EXPECT_TRUE(run.error().message.starts_with("Broken.lua:1:")) << run.error().message;
}

TEST_F(FileLoaderTest, RuntimeErrorsCarryTheTraceback) {
  Write("Fails.lua", "SEALED:local function deep() error('inside') end\ndeep()");
  auto run = state.DoFile("Fails");
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message, "Fails.lua:1: inside");
  EXPECT_NE(run.error().traceback.find("Fails.lua:2"), std::string::npos) << run.error().traceback;
}

}  // namespace
}  // namespace engine::lua
