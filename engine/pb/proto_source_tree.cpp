#include "engine/pb/proto_source_tree.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include <google/protobuf/descriptor_database.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "engine/pb/file_bytes.h"

namespace engine::pb {

namespace protobuf = google::protobuf;

namespace {

// A stream over text it owns.
class OwnedTextStream : public protobuf::io::ZeroCopyInputStream {
 public:
  explicit OwnedTextStream(std::string text)
      : text_(std::move(text)), stream_(text_.data(), static_cast<int>(text_.size())) {}

  bool Next(const void** data, int* size) override { return stream_.Next(data, size); }
  void BackUp(int count) override { stream_.BackUp(count); }
  bool Skip(int count) override { return stream_.Skip(count); }
  std::int64_t ByteCount() const override { return stream_.ByteCount(); }

 private:
  std::string text_;
  protobuf::io::ArrayInputStream stream_;
};

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::error_code ignored;
  std::string unused;
  return std::filesystem::is_regular_file(path, ignored) && ReadFileBytes(path, text, unused);
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

class ErrorText : public protobuf::compiler::MultiFileErrorCollector {
 public:
  void AddError(const std::string& filename, int line, int column, const std::string& message) override {
    if (!text.empty()) text += "; ";
    text += filename;
    if (line >= 0) text.append(":").append(std::to_string(line + 1)).append(":").append(std::to_string(column + 1));
    text.append(": ").append(message);
  }
  std::string text;
};

// Imports before importers, each file once.
void CollectClosure(const protobuf::FileDescriptor* file, const SchemaRegistry& schema, const ProtoSourceTree& tree,
                    std::set<std::string>& seen, CompiledFiles& compiled) {
  if (!seen.insert(file->name()).second) return;
  for (int i = 0; i < file->dependency_count(); ++i) CollectClosure(file->dependency(i), schema, tree, seen, compiled);
  protobuf::FileDescriptorProto proto;
  file->CopyTo(&proto);
  compiled.files.push_back(std::move(proto));
  compiled.fresh.push_back(tree.Served(file->name()) || !schema.HasFile(file->name()));
}

}  // namespace

ProtoSourceTree::ProtoSourceTree(std::vector<std::string> directories) : directories_(std::move(directories)) {}

void ProtoSourceTree::AddSource(std::string name, std::string text) {
  sources_.insert_or_assign(std::move(name), std::move(text));
}

protobuf::io::ZeroCopyInputStream* ProtoSourceTree::Open(const std::string& filename) {
  std::string text;
  auto given = sources_.find(filename);
  if (given != sources_.end()) {
    text = given->second;
  } else {
    bool found = false;
    std::string tried;
    for (const std::string& directory : directories_) {
      const std::string path = JoinPath(directory, filename);
      tried += (tried.empty() ? "" : ", ") + path;
      if (ReadWholeFile(path, text)) {
        found = true;
        break;
      }
    }
    if (!found && !ReadWholeFile(filename, text)) {
      tried += (tried.empty() ? "" : ", ") + filename;
      last_error_ = "file not found (tried " + tried + ")";
      return nullptr;
    }
  }
  served_.insert(filename);
  return std::make_unique<OwnedTextStream>(std::move(text)).release();
}

std::string ProtoSourceTree::GetLastErrorMessage() {
  return last_error_;
}

SchemaResult CompileProto(const SchemaRegistry& schema, ProtoSourceTree& tree, const std::string& main_name,
                          CompiledFiles& compiled) {
  protobuf::DescriptorPoolDatabase loaded(schema.Pool());
  protobuf::DescriptorPoolDatabase built_in(*protobuf::DescriptorPool::generated_pool());
  protobuf::MergedDescriptorDatabase imports(&loaded, &built_in);
  protobuf::compiler::SourceTreeDescriptorDatabase database(&tree, &imports);
  ErrorText errors;
  database.RecordErrorsTo(&errors);
  protobuf::DescriptorPool pool(&database, database.GetValidationErrorCollector());
  pool.EnforceWeakDependencies(true);
  const protobuf::FileDescriptor* file = pool.FindFileByName(main_name);
  if (file == nullptr) {
    return {errors.text.empty() ? "cannot compile '" + main_name + "'" : errors.text};
  }
  std::set<std::string> seen;
  CollectClosure(file, schema, tree, seen, compiled);
  return {};
}

std::string AnonymousSourceName(std::string_view text) {
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211u;
  }
  std::array<char, 32> name{};
  std::snprintf(name.data(), name.size(), "<input %016llx>", static_cast<unsigned long long>(hash));
  return name.data();
}

}  // namespace engine::pb
