#include "engine/pb/schema_registry.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pb/script_test_state.h"

namespace engine::pb {
namespace {

namespace protobuf = google::protobuf;

protobuf::FileDescriptorProto File(const std::string& name, const std::string& message, const std::string& field,
                                   const std::vector<std::string>& imports = {}, const std::string& field_type = "") {
  protobuf::FileDescriptorProto file;
  file.set_name(name);
  file.set_syntax("proto3");
  for (const std::string& import : imports) file.add_dependency(import);
  protobuf::DescriptorProto* type = file.add_message_type();
  type->set_name(message);
  protobuf::FieldDescriptorProto* member = type->add_field();
  member->set_name(field);
  member->set_number(1);
  member->set_label(protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
  if (field_type.empty()) {
    member->set_type(protobuf::FieldDescriptorProto::TYPE_INT32);
  } else {
    member->set_type(protobuf::FieldDescriptorProto::TYPE_MESSAGE);
    member->set_type_name(field_type);
  }
  return file;
}

TEST(SchemaRegistry, LoadsTheCompiledTestSchemaWithItsImports) {
  SchemaRegistry schema;
  ASSERT_TRUE(schema.LoadDescriptorSet(testing::ScriptState::ReadFile(KESTREL_PB_TEST_SCHEMA)));
  EXPECT_NE(schema.FindMessage(".kestrel.test.Everything"), nullptr);
  EXPECT_NE(schema.FindMessage("kestrel.common.Position"), nullptr);
  EXPECT_NE(schema.FindEnum("kestrel.legacy.Rank"), nullptr);
  EXPECT_EQ(schema.FindMessage("kestrel.test.Color"), nullptr) << "an enum is not a message";
}

TEST(SchemaRegistry, ImportsMayComeInAnyOrderOrBeLoadedAlready) {
  SchemaRegistry schema;
  ASSERT_TRUE(schema.AddFiles({File("b.proto", "B", "a", {"a.proto"}, ".A"), File("a.proto", "A", "x")}));
  ASSERT_TRUE(schema.AddFiles({File("c.proto", "C", "b", {"b.proto"}, ".B")}));
  const protobuf::Descriptor* c = schema.FindMessage("C");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->field(0)->message_type()->full_name(), "B");
}

TEST(SchemaRegistry, AFailedLoadLeavesTheSchemaAsItWas) {
  SchemaRegistry schema;
  ASSERT_TRUE(schema.AddFiles({File("a.proto", "A", "x")}));
  const std::uint64_t generation = schema.Generation();

  SchemaResult missing = schema.AddFiles({File("ok.proto", "Ok", "x"), File("b.proto", "B", "m", {"gone.proto"})});
  EXPECT_EQ(missing.error, "'b.proto' imports 'gone.proto', which is not loaded");
  EXPECT_EQ(schema.FindMessage("Ok"), nullptr) << "no part of a failed set stays";

  SchemaResult clash = schema.AddFiles({File("twin.proto", "A", "y")});
  EXPECT_NE(clash.error.find("cannot build 'twin.proto'"), std::string::npos) << clash.error;
  EXPECT_NE(clash.error.find("already defined"), std::string::npos) << clash.error;

  SchemaResult garbage = schema.LoadDescriptorSet("\xFF\xFF");
  EXPECT_EQ(garbage.error, "not a serialized FileDescriptorSet (2 bytes)");

  ASSERT_NE(schema.FindMessage("A"), nullptr);
  EXPECT_EQ(schema.FindMessage("A")->field(0)->name(), "x");
  EXPECT_GE(schema.Generation(), generation);
}

TEST(SchemaRegistry, AChangedFileReplacesTheOldOneAndAnIdenticalOneChangesNothing) {
  SchemaRegistry schema;
  ASSERT_TRUE(schema.AddFiles({File("a.proto", "A", "x"), File("b.proto", "B", "a", {"a.proto"}, ".A")}));
  const std::uint64_t loaded = schema.Generation();
  ASSERT_TRUE(schema.AddFiles({File("a.proto", "A", "x")}));
  EXPECT_EQ(schema.Generation(), loaded) << "identical reload";

  ASSERT_TRUE(schema.AddFiles({File("a.proto", "A", "renamed")}));
  EXPECT_GT(schema.Generation(), loaded);
  EXPECT_EQ(schema.FindMessage("A")->field(0)->name(), "renamed");
  EXPECT_EQ(schema.FindMessage("B")->field(0)->message_type(), schema.FindMessage("A"))
      << "the importer was rebuilt against the new file";
}

TEST(SchemaRegistry, ClearTypeRemovesNestedTypesButNotOnesInUse) {
  SchemaRegistry schema;
  protobuf::FileDescriptorProto file = File("n.proto", "Outer", "x");
  file.mutable_message_type(0)->add_nested_type()->set_name("Inner");
  file.mutable_message_type(0)->add_enum_type()->set_name("Mode");
  auto* mode_value = file.mutable_message_type(0)->mutable_enum_type(0)->add_value();
  mode_value->set_name("MODE_NONE");
  mode_value->set_number(0);
  ASSERT_TRUE(schema.AddFiles({file, File("user.proto", "User", "outer", {"n.proto"}, ".Outer")}));

  EXPECT_TRUE(schema.ClearType("Outer.Inner"));
  EXPECT_EQ(schema.FindMessage("Outer.Inner"), nullptr);
  EXPECT_TRUE(schema.ClearType(".Outer.Mode"));
  EXPECT_EQ(schema.FindEnum("Outer.Mode"), nullptr);

  SchemaResult in_use = schema.ClearType("Outer");
  EXPECT_NE(in_use.error.find("cannot remove type 'Outer', it is still in use"), std::string::npos) << in_use.error;
  EXPECT_NE(schema.FindMessage("User"), nullptr);
  EXPECT_TRUE(schema.ClearType("NotThere"));
}

}  // namespace
}  // namespace engine::pb
