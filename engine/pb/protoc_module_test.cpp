// .proto source text loaded through libprotobuf's parser, without a
// separate compile step.

#include <string>

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "engine/pb/script_test_state.h"
#include "testdata/game.pb.h"

namespace engine::pb {
namespace {

constexpr const char* kHelpers = R"(
  protoc = require "protoc"
  function fails_with(expected, f, ...)
    local ok, message = pcall(f, ...)
    check(ok, false, "should fail: " .. expected)
    if not message:find(expected, 1, true) then error("wrong error: " .. message, 2) end
  end
)";

class ProtocModule : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(script.Run(kHelpers), "");
    script.SetBytes("testdata_parent", KESTREL_PB_TESTDATA_DIR "/..");
  }
  testing::ScriptState script;
};

TEST_F(ProtocModule, SourceTextDefinesTypesForEncodeAndDecode) {
  EXPECT_EQ(script.Run(R"(
    check(protoc.load([[
      syntax = "proto3";
      package quick;
      message Hero { string name = 1; repeated int32 skills = 2; }
    ]]), true, "load")
    local bytes = pb.encode("quick.Hero", { name = "ana", skills = { 3, 4 } })
    local hero = pb.decode("quick.Hero", bytes)
    check(hero.name, "ana", "name")
    check(hero.skills[2], 4, "skills")
    check(protoc:load("syntax = 'proto3'; message Colon { int32 x = 1; }"), true, "called with a colon")
    check(pb.type("Colon"), ".Colon", "no package")
  )"),
            "");
}

TEST_F(ProtocModule, LoadFileResolvesImportsThroughTheSearchPaths) {
  ASSERT_EQ(script.Run(R"(
    protoc.paths = { "/nonexistent", testdata_parent }
    check(protoc.loadfile("testdata/game.proto"), true, "loadfile")
    bytes = pb.encode("kestrel.test.Everything", { position = { x = 1.5 }, item = { name = "n" } })
  )"),
            "");
  kestrel::test::Everything expected;
  expected.mutable_position()->set_x(1.5f);
  expected.mutable_item()->set_name("n");
  EXPECT_EQ(script.Bytes("bytes"), expected.SerializeAsString());
}

TEST_F(ProtocModule, ImportsComeFromTheLoadedSchemaAndTheWellKnownFiles) {
  ASSERT_EQ(script.LoadTestSchema(), "");
  EXPECT_EQ(script.Run(R"(
    check(protoc.load([[
      syntax = "proto3";
      import "testdata/common.proto";
      import "google/protobuf/timestamp.proto";
      message Marker {
        kestrel.common.Position at = 1;
        google.protobuf.Timestamp when = 2;
      }
    ]], "marker.proto"), true, "load")
    local m = pb.decode("Marker", pb.encode("Marker", { at = { y = 2 }, when = { seconds = 60 } }))
    check(m.at.y, 2, "imported from the loaded schema")
    check(m.when.seconds, 60, "well-known type")
  )"),
            "");
}

TEST_F(ProtocModule, ErrorsNameTheFileLineAndColumn) {
  EXPECT_EQ(script.Run(R"lua(
    fails_with("protoc.load: broken.proto:2:28: Expected field number.", protoc.load,
               "syntax = 'proto3';\nmessage Broken { int32 x = ; }", "broken.proto")
    fails_with([[undefined.proto:1:32: "Missing" is not defined.]], protoc.load,
               "syntax = 'proto3'; message A { Missing m = 1; }", "undefined.proto")
    fails_with("nowhere.proto: file not found (tried nowhere.proto)", protoc.load,
               "syntax = 'proto3'; import 'nowhere.proto';", "importer.proto")
    fails_with("protoc.loadfile: missing.proto", protoc.loadfile, "missing.proto")
    protoc.paths = { 5 }
    fails_with("protoc.load: paths[1] must be a string, got number", protoc.load, "syntax = 'proto3';")
  )lua"),
            "");
}

TEST_F(ProtocModule, UnnamedSourcesCoexistAndLoadingOneTwiceIsHarmless) {
  EXPECT_EQ(script.Run(R"(
    local first = "syntax = 'proto3'; message First { int32 a = 1; }"
    check(protoc.load(first), true, "first")
    check(protoc.load("syntax = 'proto3'; message Second { int32 b = 1; }"), true, "second")
    check(protoc.load(first), true, "first again")
    check(pb.type("First") ~= nil and pb.type("Second") ~= nil, true, "both loaded")
    fails_with([["First" is already defined in file]], protoc.load,
               "syntax = 'proto3'; message First { int32 changed = 1; }")
  )"),
            "");
}

TEST_F(ProtocModule, ANamedSourceLoadedAgainReplacesItsTypes) {
  EXPECT_EQ(script.Run(R"(
    protoc.load("syntax = 'proto3'; message Versioned { int32 old_field = 1; }", "versioned.proto")
    protoc.load("syntax = 'proto3'; message Versioned { int32 new_field = 1; }", "versioned.proto")
    check(pb.field("Versioned", "new_field"), "new_field", "the new version")
    check(pb.field("Versioned", "old_field"), nil, "the old one is gone")
    check(pb.decode("Versioned", pb.encode("Versioned", { new_field = 3 })).new_field, 3, "codec follows")
  )"),
            "");
}

TEST_F(ProtocModule, CompileGivesADescriptorSetThatAnotherStateLoads) {
  ASSERT_EQ(script.Run(R"(
    protoc.addpath(testdata_parent)
    set = protoc.compilefile("testdata/game.proto")
    check(pb.type("kestrel.test.Item"), nil, "compile alone loads nothing")
  )"),
            "");
  testing::ScriptState other;
  other.SetBytes("set", script.Bytes("set"));
  EXPECT_EQ(other.Run(R"(
    assert(pb.load(set))
    assert(pb.type("kestrel.common.Position"), "imports are in the set")
    assert(pb.decode("kestrel.test.Item", pb.encode("kestrel.test.Item", { id = 9 })).id == 9)
  )"),
            "");
}

TEST_F(ProtocModule, NewLoadersKeepTheirOwnSearchPaths) {
  EXPECT_EQ(script.Run(R"(
    local loader = protoc.new()
    loader:addpath(testdata_parent)
    check(#protoc.paths, 0, "the module's list is untouched")
    check(loader:loadfile("testdata/legacy.proto"), true, "loads through its own list")
    check(pb.type("kestrel.legacy.Settings"), ".kestrel.legacy.Settings", "into the shared schema")
  )"),
            "");
}

}  // namespace
}  // namespace engine::pb
