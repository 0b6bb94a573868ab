#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Kestrel {

// Where the running process pretends to be. Desktop and editor are for
// development; Android and iOS emulate a device's folder layout on this machine.
enum class EmulatedPlatform { Desktop, Editor, Android, IOS };

// The build's configuration: identity, server hosts and the keys that the
// shell must not carry as literals. One JSON file ("config/kestrel.json" in a
// checkout) is read once at start-up; the defaults below are the development
// values that ship with the project. Keys are never logged: `Describe()`
// prints their lengths only.
struct Configuration {
  // Build identity, copied into `AppConfig` when applied.
  std::int32_t channelId = 5;
  std::int32_t channelVersion = 0;
  std::int32_t majorVersion = 1;
  std::int32_t minorVersion = 10;
  std::string serverName = "正式服";
  std::int32_t platformId = 2;
  std::string shareImageName = "Saffron.png";

  // Hosts.
  std::string gateHost = "gate.kestrel.test";
  std::string proxyHost = "proxy.kestrel.test";  // AppConfig.ProxyAddress
  std::string httpDnsAddress = "127.0.0.1";      // the public HTTPDNS service (plain HTTP)
  std::string httpDnsAccountId = "24";
  std::string httpDnsKey = "Mb4%wq!Z";                     // 8 bytes: DES key of HTTPDNS names
  std::string problemReportHost = "support.kestrel.test";  // host of "/wx/upload_question.html"

  // Keys (development defaults; a shipping build replaces every one of them).
  std::string entryL = "KestrelDevelopmentScriptKey32byt";  // 32 bytes: AES-256 script key
  std::string entryP = "KestrelGateKey16";                  // 16 bytes: AES-128 gate key
  std::string entryG = "kestrelg";                          // 8 lower-case letters, scripts only
  std::string keysIv = "KstrlIV8";                          // 8 bytes: IV of EncryptWithKey
  // The Ed25519 public key (64 hex digits) the index of the resource server
  // must be signed with; empty: the index is taken unsigned.
  std::string indexPublicKey;

  // The resource update.
  // How many files the update downloads at once, from 1 (one after another,
  // each requested once the one before is in place) to kMostDownloadConnections;
  // over HTTP/2 they share one connection as streams.
  std::int32_t downloadConnections = 4;
  static constexpr std::int32_t kMostDownloadConnections = 32;
  // Whether every listed file is hashed at each start, the record of files
  // verified earlier ("files.txt.verified") left unread.
  bool hashEveryFile = false;

  // Platform emulation: empty paths fall back to folders below the working directory.
  EmulatedPlatform platform = EmulatedPlatform::Desktop;
  std::string dataPath;               // the engine's application data path
  std::string writableDataFolder;     // the writable data folder
  std::string streamingAssetsFolder;  // the package's streaming assets
  std::string deviceId;               // empty: made once and kept in the settings store

  // The configuration in force for this process.
  static Configuration& Active();

  // Reads a JSON file over `into`; members the file does not name keep their
  // value. On bad input `into` is left as it was and the answer is one line
  // naming the file, the member and, for a syntax error, the line and column:
  // a file that cannot be read (with the system's reason), that is not a
  // regular file (a FIFO, a device) or is larger than MAX_FILE_SIZE, a syntax error, a
  // member that is unknown, given twice, of the wrong kind or out of range,
  // or a key of the wrong length (`entryL` 32 bytes, `entryP` 16, `keysIv` 8,
  // `httpDnsKey` 8, `entryG` 8 lower-case letters), an `indexPublicKey`
  // that is neither empty nor 64 hex digits, or a `downloadConnections`
  // outside 1 to kMostDownloadConnections. No answer ever holds the
  // characters of a key: keys are reported by member, length and position.
  static constexpr std::size_t MAX_FILE_SIZE = std::size_t{1} << 20;
  static std::optional<std::string> LoadInto(Configuration& into, const std::filesystem::path& file);
  // The same for the text of a file; `sourceName` stands for the file name.
  static std::optional<std::string> LoadTextInto(Configuration& into, std::string_view text,
                                                 std::string_view sourceName);

  // One line per member for start-up logs; keys appear as "<N bytes>".
  std::string Describe() const;
};

}  // namespace Kestrel
