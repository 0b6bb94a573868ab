#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Kestrel::DevServer {

// The gate's reply document: a JSON file that a team edits by hand
// (maintenance, versions, the package-update offer, the server set). It is
// read again for every request, so an edit applies to the next reply without
// a restart.
//
// The text "${GAME_PORT}" anywhere in the file stands for the game-server
// socket's port of this run, so a file can name a port chosen at start.
class GateDocument {
 public:
  static constexpr std::string_view kGamePortPlaceholder = "${GAME_PORT}";
  static constexpr std::size_t MAX_FILE_SIZE = std::size_t{1} << 20;

  GateDocument(std::filesystem::path file, int gamePort) : file_(std::move(file)), gamePort_(gamePort) {}

  const std::filesystem::path& File() const { return file_; }

  // The reply text: the file's bytes with the placeholder replaced, kept
  // byte for byte otherwise. On a file that cannot be read (not a regular
  // file, larger than MAX_FILE_SIZE) or is not a JSON object, sets `error`
  // to one line naming the file and the fault and answers nothing.
  std::optional<std::string> Read(std::string& error) const;

  // A starter document: one android server set on the game socket, the
  // resource server `cdnHost`, no maintenance, no package offer, for the
  // channel `channelId`.
  static std::string Starter(std::string_view cdnHost, int channelId);

 private:
  std::filesystem::path file_;
  int gamePort_;
};

// Whether a gate request's form field "m" is the client's request: the text
// "{}" encrypted as the shell encrypts it under `gateKey`.
bool IsGateRequest(std::string_view formFieldM, std::string_view gateKey);

}  // namespace Kestrel::DevServer
