// kestrel-pack: the content pipeline tool. It produces what the shell consumes
// (encrypted script trees, index files, gate replies, HTTPDNS names) and reads
// back what a device holds. A wrong command line exits 2 with the parser's
// message; a failure of the work exits 1 with one line on standard error
// naming the file or argument at fault.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "apps/exit-statuses/exit_statuses.h"
#include "apps/kestrel-pack/bundle_command.h"
#include "apps/kestrel-pack/codec_command.h"
#include "apps/kestrel-pack/file_index.h"
#include "apps/kestrel-pack/pack_io.h"
#include "apps/kestrel-pack/script_tree.h"
#include "apps/kestrel-pack/sign_command.h"
#include "shell/core/app_const.h"
#include "shell/core/configuration.h"
#include "shell/crypto/cipher_formats.h"
#include "shell/crypto/gzip_stream.h"

namespace {

using Kestrel::Pack::Codec;
using Kestrel::Pack::CodecRequest;

// Progress of a long run on standard error, at each tenth of the way, for
// runs big enough to take a noticeable time.
std::function<void(std::size_t, std::size_t)> ProgressReporter(std::string label) {
  constexpr std::size_t smallestReportedRun = 500;
  return [label = std::move(label), lastTenth = std::size_t{0}](std::size_t done, std::size_t total) mutable {
    if (total < smallestReportedRun) {
      return;
    }
    const std::size_t tenth = done * 10 / total;
    if (tenth > lastTenth) {
      lastTenth = tenth;
      std::fprintf(stderr, "kestrel-pack %s: %zu/%zu files\n", label.c_str(), done, total);
    }
  };
}

// Where the keys and the DES-CBC IV come from when no key option is given:
// the shell's configuration file, read the way the shell reads it.
Kestrel::Configuration LoadConfiguration(const std::string& file) {
  Kestrel::Configuration configuration;
  if (!file.empty()) {
    if (const auto error = Kestrel::Configuration::LoadInto(configuration, file)) {
      throw Kestrel::Pack::ToolError(*error);
    }
  }
  return configuration;
}

// The configuration member that holds a codec's key and its name in the
// file; none for `des`, whose key is the caller's own.
struct ConfiguredKey {
  std::string Kestrel::Configuration::*member = nullptr;
  std::string_view name;
};

ConfiguredKey ConfiguredKeyOf(Codec codec) {
  using Kestrel::Configuration;
  switch (codec) {
    case Codec::Script:
      return {&Configuration::entryL, "entryL"};
    case Codec::Proto:
      return {&Configuration::entryP, "entryP"};
    case Codec::Dns:
      return {&Configuration::httpDnsKey, "httpDnsKey"};
    case Codec::Des:
      return {};
  }
  return {};
}

// The options a leaf command of `script`, `proto`, `dns` and `des` takes.
struct CodecOptions {
  Codec codec = Codec::Proto;
  bool encrypt = true;
  std::string key;
  std::string keyFile;
  std::string configFile;
  bool gzip = false;
  std::string ivHex;
  CLI::Option* keyOption = nullptr;
  CLI::Option* ivOption = nullptr;
};

// Raises CLI11's own error when no option names a key, so that it exits as
// every other command-line error does.
CodecRequest ToRequest(const CodecOptions& options) {
  CodecRequest request;
  request.codec = options.codec;
  request.encrypt = options.encrypt;
  const Kestrel::Configuration configuration = LoadConfiguration(options.configFile);
  const ConfiguredKey configuredKey = ConfiguredKeyOf(options.codec);
  if (!options.keyFile.empty()) {
    request.key = Kestrel::Pack::ReadKeyFile(options.keyFile);
    request.keySource = "--key-file " + options.keyFile;
  } else if (options.keyOption != nullptr && options.keyOption->count() > 0) {
    request.key = options.key;
    request.keySource = "--key";
  } else if (configuredKey.member != nullptr && !options.configFile.empty()) {
    request.key = configuration.*configuredKey.member;
    request.keySource = "--config " + options.configFile + " (" + std::string(configuredKey.name) + ")";
  } else {
    const std::string optional = configuredKey.member != nullptr ? " or --config" : "";
    throw CLI::RequiredError(options.keyOption == nullptr ? "--key-file" + optional
                             : optional.empty()           ? std::string("--key or --key-file")
                                                          : "--key, --key-file" + optional);
  }
  request.gzip = options.gzip;
  if (options.ivOption != nullptr && options.ivOption->count() > 0) {
    request.ivHex = options.ivHex;
  }
  request.configuredIv = configuration.keysIv;
  request.ivSource =
      options.configFile.empty() ? std::string("the built-in keysIv") : "--config " + options.configFile + " (keysIv)";
  return request;
}

std::string CodecFooter() {
  const auto mebibytes = [](std::size_t size) { return std::to_string(size >> 20) + " MiB"; };
  return "Encrypt reads standard input byte for byte (a line end in it is part of the plaintext) and writes the "
         "Base64 or hex text and one line feed; decrypt drops the line ends that end its input and writes the "
         "plaintext byte for byte with nothing added, so `encrypt | decrypt` gives the input back. Input larger "
         "than the largest payload that decrypts again (" +
         mebibytes(Kestrel::Crypto::MAX_PAYLOAD_SIZE) + "; with --gzip, also the gzip limit of " +
         mebibytes(Kestrel::Crypto::GzipSettings::DEFAULT_MAX_CONTENT_SIZE) +
         ") is refused. Without --key or --key-file the key is the one the shell built from --config uses.";
}

void AddCodecCommands(CLI::App& app, std::vector<std::unique_ptr<CodecOptions>>& all, const std::string& name,
                      Codec codec, const std::string& description) {
  CLI::App* group = app.add_subcommand(name, description);
  group->require_subcommand(1);
  for (const bool encrypt : {true, false}) {
    auto& options = *all.emplace_back(std::make_unique<CodecOptions>());
    options.codec = codec;
    options.encrypt = encrypt;
    CLI::App* leaf =
        group->add_subcommand(encrypt ? "encrypt" : "decrypt",
                              (encrypt ? "Encrypt" : "Decrypt") + std::string(" standard input to standard output"));
    leaf->footer(CodecFooter());
    CLI::Option* keyFile = leaf->add_option("--key-file", options.keyFile,
                                            "file holding the key text "
                                            "(one trailing line end is dropped)")
                               ->check(CLI::ExistingFile);
    if (codec != Codec::Script) {
      options.keyOption = leaf->add_option("--key", options.key, "the key text (its UTF-8 bytes are the key)");
      options.keyOption->excludes(keyFile);
    }
    const std::string_view configuredKey = ConfiguredKeyOf(codec).name;
    leaf->add_option("--config", options.configFile,
                     codec == Codec::Des
                         ? "the shell's configuration file: its keysIv is the IV (default: the built-in keysIv)"
                         : "the shell's configuration file: its " + std::string(configuredKey) +
                               " is the key unless --key or --key-file gives one")
        ->check(CLI::ExistingFile);
    if (codec == Codec::Proto) {
      leaf->add_flag("--gzip", options.gzip, "gzip the text before encrypting / after decrypting");
    }
    if (codec == Codec::Des) {
      options.ivOption = leaf->add_option("--iv-hex", options.ivHex,
                                          "the 8-byte IV as hex (default: keysIv of "
                                          "--config or the built-in one)");
    }
    leaf->callback([&options] { Kestrel::Pack::RunCodec(ToRequest(options)); });
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Builds and inspects the encrypted content the Kestrel shell reads.", "kestrel-pack"};
  app.require_subcommand(1);
  app.footer(Kestrel::app::ExitStatusHelp(Kestrel::app::Tool::Pack));

  std::string scriptKeyFile, scriptConfigFile, sourceDir, outputDir;
  bool developmentKeys = false;
  CLI::App* scripts = app.add_subcommand(
      "scripts", "Write SRC_DIR to OUT_DIR with every *.lua encrypted as a script file, other files copied");
  scripts->footer(
      "Files whose names end in \".lua\" are encrypted; every other file is copied in clear and listed on "
      "standard error. Version-control folders (.git, .svn, .hg) and links into them are skipped. A file whose name "
      "holds \".lua\" "
      "in another form (Other.LUA, Main.lua~, Main.lua.bak) would ship a script source in clear and stops the run. "
      "Symbolic links to files and to folders are followed when they lead to a place inside SRC_DIR; a link that "
      "leads outside SRC_DIR, leads nowhere or loops back into its own folder stops the run. OUT_DIR may neither "
      "lie inside SRC_DIR nor hold it. Nothing is written until the whole tree has been checked, and each file is "
      "written under a temporary name and renamed, so a failed run never leaves a partly written file.");
  CLI::Option* scriptKeyOption =
      scripts->add_option("--key-file", scriptKeyFile, "file holding the script key text")->check(CLI::ExistingFile);
  CLI::Option* scriptConfigOption =
      scripts->add_option("--config", scriptConfigFile, "the shell's configuration file: its entryL is the script key")
          ->check(CLI::ExistingFile)
          ->excludes(scriptKeyOption);
  scripts
      ->add_flag("--dev-keys", developmentKeys,
                 "the built-in development script key, which the shell and kestrel-devserver use when no "
                 "configuration names another (for development only; release content needs its own key)")
      ->excludes(scriptKeyOption)
      ->excludes(scriptConfigOption);
  scripts->add_option("SRC_DIR", sourceDir, "the script source tree")->required()->check(CLI::ExistingDirectory);
  scripts->add_option("OUT_DIR", outputDir, "where the encrypted tree goes")->required();
  scripts->callback([&] {
    std::string key;
    std::string keySource;
    if (!scriptKeyFile.empty()) {
      key = Kestrel::Pack::ReadKeyFile(scriptKeyFile);
      keySource = "--key-file " + scriptKeyFile;
    } else if (!scriptConfigFile.empty()) {
      key = LoadConfiguration(scriptConfigFile).entryL;
      keySource = "--config " + scriptConfigFile + " (entryL)";
    } else if (developmentKeys) {
      // Only when asked by name: a release pack that forgot its key option
      // must stop, not ship under the key everyone's build knows.
      key = Kestrel::Configuration{}.entryL;
      keySource = "--dev-keys";
      std::fprintf(stderr,
                   "kestrel-pack scripts: --dev-keys: encrypting with the built-in development script key, the "
                   "one the shell and kestrel-devserver use without a configuration; not for release content\n");
    } else {
      throw CLI::RequiredError("--key-file, --config or --dev-keys");
    }
    if (key.size() != 16 && key.size() != 24 && key.size() != 32) {
      throw Kestrel::Pack::ToolError(keySource + ": AES-CBC key must be 16, 24 or 32 bytes, got " +
                                     std::to_string(key.size()) + " bytes");
    }
    const auto result = Kestrel::Pack::PackScriptTree(sourceDir, outputDir, key, ProgressReporter("scripts"));
    for (const std::string& skipped : result.skipped) {
      std::fprintf(stderr, "kestrel-pack scripts: skipped version-control folder %s\n", skipped.c_str());
    }
    for (const std::string& copied : result.copiedInClear) {
      std::fprintf(stderr, "kestrel-pack scripts: copied in clear: %s\n", copied.c_str());
    }
    std::fprintf(stderr, "kestrel-pack scripts: %zu scripts encrypted, %zu files copied in clear to %s\n",
                 result.encrypted, result.copiedInClear.size(), outputDir.c_str());
  });

  std::string indexDir;
  unsigned indexThreads = 0;
  CLI::App* index = app.add_subcommand(
      "index", "Write DIR/" + Kestrel::AppConst::FILE_LIST_NAME + " listing every file below DIR as path|md5|size");
  index->add_option("DIR", indexDir, "the resource tree")->required()->check(CLI::ExistingDirectory);
  index->add_option("--threads", indexThreads, "hashing threads (default: one per core)");
  index->callback([&] {
    const auto entries = Kestrel::Pack::WriteIndex(indexDir, indexThreads, ProgressReporter("index"));
    for (const auto& warning : Kestrel::Pack::NamesACdnMayMishandle(entries)) {
      std::fprintf(stderr, "kestrel-pack index: warning: %s\n", warning.c_str());
    }
    std::fprintf(stderr, "kestrel-pack index: %zu files listed in %s\n", entries.size(),
                 (std::filesystem::path(indexDir) / Kestrel::AppConst::FILE_LIST_NAME).c_str());
  });

  std::string signDir, signKeyFile;
  CLI::App* sign =
      app.add_subcommand("sign", "Sign DIR/" + Kestrel::AppConst::FILE_LIST_NAME + " into DIR/" +
                                     Kestrel::AppConst::FILE_LIST_NAME + ".sig with an Ed25519 private key");
  sign->footer(
      "KEY is a PEM private key (openssl genpkey -algorithm ed25519 -out KEY makes one; keep it off the CDN). The "
      "signature is written beside the index, which stays as it was; the public key printed on standard output goes "
      "into the shell's configuration as indexPublicKey, and a shell with it set takes no index without a valid "
      "signature. Sign again after every kestrel-pack index.");
  sign->add_option("--key", signKeyFile, "the Ed25519 private key (PEM)")->required();
  sign->add_option("DIR", signDir, "the resource tree whose index to sign")->required()->check(CLI::ExistingDirectory);
  sign->callback([&] {
    const auto signedIndex = Kestrel::Pack::SignIndex(signDir, signKeyFile);
    std::fprintf(stderr, "kestrel-pack sign: wrote %s\n", signedIndex.signatureFile.c_str());
    std::printf("%s\n", signedIndex.publicKeyHex.c_str());
  });

  Kestrel::Pack::AddBundleCommand(app);

  std::vector<std::unique_ptr<CodecOptions>> codecOptions;
  AddCodecCommands(app, codecOptions, "script", Codec::Script,
                   "One script file: AES-CBC under the script key, Base64 (decrypt writes the source byte for byte)");
  AddCodecCommands(app, codecOptions, "proto", Codec::Proto,
                   "A protocol payload such as a gate reply: AES-CBC, Base64, optionally gzip");
  AddCodecCommands(app, codecOptions, "dns", Codec::Dns, "An HTTPDNS name or answer: DES-ECB, lower-case hex");
  AddCodecCommands(app, codecOptions, "des", Codec::Des, "Text under a caller's key: DES-CBC, Base64");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      return app.exit(error);  // --help
    }
    std::fprintf(stderr, "kestrel-pack: %s\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kestrel-pack: %s\n", error.what());
    return 1;
  }
  return 0;
}
