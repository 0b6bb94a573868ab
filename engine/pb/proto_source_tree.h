#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/descriptor.pb.h>

#include "engine/pb/schema_registry.h"

namespace engine::pb {

// The .proto files one `protoc` call may read: sources handed over as text
// first, then each search directory in order, then the name as given
// (relative to the working directory, or absolute).
//
// It remembers the names it served, so the caller can tell files read now
// from imports that came from the loaded schema. Single-threaded; lives for
// one call.
class ProtoSourceTree : public google::protobuf::compiler::SourceTree {
 public:
  explicit ProtoSourceTree(std::vector<std::string> directories);

  void AddSource(std::string name, std::string text);

  // The caller owns the stream (libprotobuf's interface); nullptr when the
  // file is found nowhere.
  google::protobuf::io::ZeroCopyInputStream* Open(const std::string& filename) override;
  std::string GetLastErrorMessage() override;

  [[nodiscard]] bool Served(const std::string& name) const { return served_.contains(name); }

 private:
  std::vector<std::string> directories_;
  std::map<std::string, std::string> sources_;
  std::set<std::string> served_;
  std::string last_error_;
};

// One .proto file and the imports it needs, parsed and checked.
struct CompiledFiles {
  // Imports first. Each with whether the schema lacks it or it was read now
  // (and so belongs in a load), as opposed to taken from the loaded schema.
  std::vector<google::protobuf::FileDescriptorProto> files;
  std::vector<bool> fresh;
};

// Parses `main_name` through `tree`; imports not found there come from
// `schema`, then from the well-known files built into libprotobuf. Errors
// name the file, line and column ("a.proto:3:9: \"Foo\" is not defined.").
SchemaResult CompileProto(const SchemaRegistry& schema, ProtoSourceTree& tree, const std::string& main_name,
                          CompiledFiles& compiled);

// The name a source given without one gets: the same text, the same name.
std::string AnonymousSourceName(std::string_view text);

}  // namespace engine::pb
