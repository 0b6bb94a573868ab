#include "engine/pb/schema_registry.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace engine::pb {

namespace protobuf = google::protobuf;

namespace {

class CollectingErrors : public protobuf::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string& /*filename*/, const std::string& element, const protobuf::Message*, ErrorLocation,
                const std::string& message) override {
    if (!text.empty()) text += "; ";
    text += element.empty() ? message : element + ": " + message;
  }
  std::string text;
};

std::string_view WithoutLeadingDot(std::string_view name) {
  return !name.empty() && name.front() == '.' ? name.substr(1) : name;
}

// The message that `chain` (names, outermost first) leads to inside `file`;
// nullptr with `found` set for an empty chain (the file's top level).
protobuf::DescriptorProto* FollowChain(protobuf::FileDescriptorProto& file, const std::vector<std::string>& chain,
                                       bool& found) {
  auto* list = file.mutable_message_type();
  protobuf::DescriptorProto* innermost = nullptr;
  found = false;
  for (const std::string& name : chain) {
    auto next =
        std::find_if(list->begin(), list->end(), [&](const protobuf::DescriptorProto& m) { return m.name() == name; });
    if (next == list->end()) return nullptr;
    innermost = &*next;
    list = next->mutable_nested_type();
  }
  found = true;
  return innermost;
}

template <typename Proto>
bool EraseByName(protobuf::RepeatedPtrField<Proto>* list, const std::string& name) {
  for (int i = 0; i < list->size(); ++i) {
    if (list->Get(i).name() == name) {
      list->DeleteSubrange(i, 1);
      return true;
    }
  }
  return false;
}

// The names of the messages that contain `type`, outermost first.
std::vector<std::string> ContainerChain(const protobuf::Descriptor* container) {
  std::vector<std::string> chain;
  for (const protobuf::Descriptor* c = container; c != nullptr; c = c->containing_type()) {
    chain.push_back(c->name());
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// Depth-first build so that every import is built before its importer.
class FileBuilder {
 public:
  FileBuilder(protobuf::DescriptorPool& pool,
              const std::unordered_map<std::string, const protobuf::FileDescriptorProto*>& files)
      : pool_(pool), files_(files) {}

  bool Build(const std::string& name, const std::string& importer) {
    if (pool_.FindFileByName(name) != nullptr) return true;
    auto file = files_.find(name);
    if (file == files_.end()) {
      error = importer.empty() ? "file '" + name + "' is not in the set"
                               : "'" + importer + "' imports '" + name + "', which is not loaded";
      return false;
    }
    if (std::find(visiting_.begin(), visiting_.end(), name) != visiting_.end()) {
      error = "'" + name + "' imports itself through '" + importer + "'";
      return false;
    }
    visiting_.push_back(name);
    for (const std::string& dependency : file->second->dependency()) {
      if (!Build(dependency, name)) return false;
    }
    visiting_.pop_back();
    CollectingErrors errors;
    if (pool_.BuildFileCollectingErrors(*file->second, &errors) == nullptr) {
      error = "cannot build '" + name + "': " + errors.text;
      return false;
    }
    return true;
  }

  std::string error;

 private:
  protobuf::DescriptorPool& pool_;
  const std::unordered_map<std::string, const protobuf::FileDescriptorProto*>& files_;
  std::vector<std::string> visiting_;
};

}  // namespace

SchemaRegistry::SchemaRegistry() {
  InstallPool(std::make_unique<protobuf::DescriptorPool>());
}

SchemaRegistry::~SchemaRegistry() {
  prototypes_.clear();
  factory_.reset();
  pool_.reset();
}

void SchemaRegistry::InstallPool(std::unique_ptr<protobuf::DescriptorPool> pool) {
  auto factory = std::make_unique<protobuf::DynamicMessageFactory>(pool.get());
  prototypes_.clear();
  factory_.reset();
  pool_ = std::move(pool);
  factory_ = std::move(factory);
  ++generation_;
}

SchemaResult SchemaRegistry::BuildFiles(protobuf::DescriptorPool& pool, const FileMap& files,
                                        const std::vector<std::string>& names) {
  std::unordered_map<std::string, const protobuf::FileDescriptorProto*> protos;
  for (const auto& [name, file] : files) protos.emplace(name, &file.proto);
  FileBuilder builder(pool, protos);
  for (const std::string& name : names) {
    if (!builder.Build(name, {})) return {std::move(builder.error)};
  }
  return {};
}

SchemaResult SchemaRegistry::Rebuild(FileMap files, std::vector<std::string> order) {
  auto pool = std::make_unique<protobuf::DescriptorPool>();
  SchemaResult built = BuildFiles(*pool, files, order);
  if (!built) return built;
  InstallPool(std::move(pool));
  files_ = std::move(files);
  order_ = std::move(order);
  return {};
}

SchemaResult SchemaRegistry::LoadDescriptorSet(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    return {"descriptor set of " + std::to_string(bytes.size()) + " bytes is too large"};
  }
  protobuf::FileDescriptorSet set;
  if (!set.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return {"not a serialized FileDescriptorSet (" + std::to_string(bytes.size()) + " bytes)"};
  }
  std::vector<protobuf::FileDescriptorProto> files(set.file().begin(), set.file().end());
  return AddFiles(std::move(files));
}

SchemaResult SchemaRegistry::AddFiles(std::vector<protobuf::FileDescriptorProto> files) {
  FileMap incoming;
  std::vector<std::string> incoming_order;
  bool replaces = false;
  for (protobuf::FileDescriptorProto& proto : files) {
    if (proto.name().empty()) return {"a file of the set has no name"};
    std::string serialized = proto.SerializeAsString();
    auto held = files_.find(proto.name());
    if (held != files_.end() && held->second.serialized == serialized) continue;
    auto twin = incoming.find(proto.name());
    if (twin != incoming.end()) {
      if (twin->second.serialized == serialized) continue;
      return {"the set holds two different files named '" + proto.name() + "'"};
    }
    replaces = replaces || held != files_.end();
    std::string name = proto.name();
    incoming_order.push_back(name);
    incoming.emplace(std::move(name), LoadedFile{std::move(proto), std::move(serialized)});
  }
  if (incoming.empty()) return {};

  if (!replaces) {
    SchemaResult built = BuildFiles(*pool_, incoming, incoming_order);
    if (built) {
      for (std::string& name : incoming_order) {
        files_.emplace(name, std::move(incoming.at(name)));
        order_.push_back(std::move(name));
      }
      return built;
    }
    // The pool may now hold part of the set; start again from what was held.
    SchemaResult restored = Rebuild(files_, order_);
    (void)restored;  // it was built before, so it builds again
    return built;
  }

  FileMap merged = files_;
  std::vector<std::string> order = order_;
  for (std::string& name : incoming_order) {
    if (!merged.contains(name)) order.push_back(name);
    merged.insert_or_assign(name, std::move(incoming.at(name)));
  }
  return Rebuild(std::move(merged), std::move(order));
}

void SchemaRegistry::Clear() {
  files_.clear();
  order_.clear();
  InstallPool(std::make_unique<protobuf::DescriptorPool>());
}

SchemaResult SchemaRegistry::ClearType(std::string_view name) {
  const protobuf::Descriptor* message = FindMessage(name);
  const protobuf::EnumDescriptor* enumeration = message == nullptr ? FindEnum(name) : nullptr;
  if (message == nullptr && enumeration == nullptr) return {};

  const protobuf::FileDescriptor* file = message != nullptr ? message->file() : enumeration->file();
  FileMap files = files_;
  LoadedFile& loaded = files.at(file->name());
  const protobuf::Descriptor* container =
      message != nullptr ? message->containing_type() : enumeration->containing_type();
  bool found = false;
  protobuf::DescriptorProto* innermost = FollowChain(loaded.proto, ContainerChain(container), found);
  bool erased = false;
  if (found && message != nullptr) {
    erased = EraseByName(innermost != nullptr ? innermost->mutable_nested_type() : loaded.proto.mutable_message_type(),
                         message->name());
  } else if (found) {
    erased = EraseByName(innermost != nullptr ? innermost->mutable_enum_type() : loaded.proto.mutable_enum_type(),
                         enumeration->name());
  }
  if (!erased) return {"type '" + std::string(name) + "' is not in its file's description"};
  loaded.serialized = loaded.proto.SerializeAsString();

  SchemaResult rebuilt = Rebuild(std::move(files), order_);
  if (!rebuilt) {
    return {"cannot remove type '" + std::string(name) + "', it is still in use: " + rebuilt.error};
  }
  return {};
}

const protobuf::Descriptor* SchemaRegistry::FindMessage(std::string_view name) const {
  return pool_->FindMessageTypeByName(std::string(WithoutLeadingDot(name)));
}

const protobuf::Descriptor* SchemaRegistry::FindMessage(std::string_view name, std::string& error) const {
  const protobuf::Descriptor* message = FindMessage(name);
  if (message == nullptr) error = "unknown type '" + std::string(name) + "'";
  return message;
}

const protobuf::EnumDescriptor* SchemaRegistry::FindEnum(std::string_view name) const {
  return pool_->FindEnumTypeByName(std::string(WithoutLeadingDot(name)));
}

const protobuf::Message* SchemaRegistry::Prototype(const protobuf::Descriptor* type) {
  auto cached = prototypes_.find(type);
  if (cached != prototypes_.end()) return cached->second;
  const protobuf::Message* prototype = factory_->GetPrototype(type);
  prototypes_.emplace(type, prototype);
  return prototype;
}

std::vector<const protobuf::FileDescriptor*> SchemaRegistry::Files() const {
  std::vector<const protobuf::FileDescriptor*> built;
  built.reserve(order_.size());
  for (const std::string& name : order_) {
    if (const protobuf::FileDescriptor* file = pool_->FindFileByName(name)) built.push_back(file);
  }
  return built;
}

}  // namespace engine::pb
