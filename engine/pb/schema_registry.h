#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

namespace engine::pb {

// What a schema change reports: an empty `error` means it was applied.
struct SchemaResult {
  std::string error;
  explicit operator bool() const { return error.empty(); }
};

// The schema of one script state: every file loaded so far, the descriptor
// pool built from them and the message factory over that pool.
//
// Files are kept as their FileDescriptorProto so that the pool can be built
// again from scratch: a pool cannot forget a file, yet scripts may load a
// changed version of a file or remove a single type. Loading a file that is
// byte-identical to the one already held changes nothing.
//
// Ownership: descriptors and prototypes handed out stay valid until the next
// change that rebuilds the pool (a changed file, `Clear`, `ClearType`);
// `Generation()` counts those rebuilds so holders of names can tell. A failed
// change leaves the schema exactly as it was.
//
// Threads: none of its own; use it from one thread at a time.
class SchemaRegistry {
 public:
  SchemaRegistry();
  ~SchemaRegistry();
  SchemaRegistry(const SchemaRegistry&) = delete;
  SchemaRegistry& operator=(const SchemaRegistry&) = delete;

  // Adds the files of a serialized FileDescriptorSet (what
  // `protoc --descriptor_set_out --include_imports` writes).
  [[nodiscard]] SchemaResult LoadDescriptorSet(std::string_view bytes);

  // Adds or replaces files; imports may be among them in any order or be
  // loaded already.
  [[nodiscard]] SchemaResult AddFiles(std::vector<google::protobuf::FileDescriptorProto> files);

  // Forgets every file.
  void Clear();

  // Removes one message or enum type. An unknown name is not an error; a type
  // that another loaded type still refers to is, and stays.
  [[nodiscard]] SchemaResult ClearType(std::string_view name);

  // Look-ups by full name, with or without the leading ".".
  [[nodiscard]] const google::protobuf::Descriptor* FindMessage(std::string_view name) const;
  // The same, or nullptr with `error` set to "unknown type 'NAME'".
  [[nodiscard]] const google::protobuf::Descriptor* FindMessage(std::string_view name, std::string& error) const;
  [[nodiscard]] const google::protobuf::EnumDescriptor* FindEnum(std::string_view name) const;

  // The empty message of a type from this registry's pool.
  [[nodiscard]] const google::protobuf::Message* Prototype(const google::protobuf::Descriptor* type);

  [[nodiscard]] const google::protobuf::DescriptorPool& Pool() const { return *pool_; }
  [[nodiscard]] bool HasFile(const std::string& name) const { return files_.contains(name); }

  // The built files, in the order they were first loaded.
  [[nodiscard]] std::vector<const google::protobuf::FileDescriptor*> Files() const;

  [[nodiscard]] std::uint64_t Generation() const { return generation_; }

 private:
  struct LoadedFile {
    google::protobuf::FileDescriptorProto proto;
    std::string serialized;  // compared to tell an unchanged reload apart
  };
  using FileMap = std::unordered_map<std::string, LoadedFile>;

  // Builds `names` (and, first, whichever of their imports are among
  // `files`) into `pool`; imports outside `files` must be in the pool.
  static SchemaResult BuildFiles(google::protobuf::DescriptorPool& pool, const FileMap& files,
                                 const std::vector<std::string>& names);
  // Replaces the pool with one built from `files` in `order`; on failure
  // keeps the current one.
  SchemaResult Rebuild(FileMap files, std::vector<std::string> order);
  void InstallPool(std::unique_ptr<google::protobuf::DescriptorPool> pool);

  FileMap files_;
  std::vector<std::string> order_;
  // The factory's prototypes point into the pool, so it is declared after the
  // pool and destroyed before it.
  std::unique_ptr<google::protobuf::DescriptorPool> pool_;
  std::unique_ptr<google::protobuf::DynamicMessageFactory> factory_;
  std::unordered_map<const google::protobuf::Descriptor*, const google::protobuf::Message*> prototypes_;
  std::uint64_t generation_ = 0;
};

}  // namespace engine::pb
