// kestrel-pack: the content pipeline tool. It produces what the shell consumes
// (encrypted script trees, index files, gate replies, HTTPDNS names) and reads
// back what a device holds. Every failure ends the run with exit status 1 and
// one line on standard error naming the file or argument at fault.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

#include "apps/kestrel-pack/codec_command.h"
#include "apps/kestrel-pack/file_index.h"
#include "apps/kestrel-pack/pack_io.h"
#include "apps/kestrel-pack/script_tree.h"
#include "shell/core/app_const.h"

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

// The options a leaf command of `script`, `proto`, `dns` and `des` takes.
struct CodecOptions {
  Codec codec = Codec::Proto;
  bool encrypt = true;
  std::string key;
  std::string keyFile;
  bool gzip = false;
  std::string ivHex;
  CLI::Option* keyOption = nullptr;
  CLI::Option* ivOption = nullptr;
};

CodecRequest ToRequest(const CodecOptions& options) {
  CodecRequest request;
  request.codec = options.codec;
  request.encrypt = options.encrypt;
  if (!options.keyFile.empty()) {
    request.key = Kestrel::Pack::ReadKeyFile(options.keyFile);
    request.keySource = "--key-file " + options.keyFile;
  } else if (options.keyOption != nullptr && options.keyOption->count() > 0) {
    request.key = options.key;
    request.keySource = "--key";
  } else {
    throw Kestrel::Pack::ToolError(options.keyOption != nullptr ? "--key or --key-file is required"
                                                                : "--key-file is required");
  }
  request.gzip = options.gzip;
  if (options.ivOption != nullptr && options.ivOption->count() > 0) {
    request.ivHex = options.ivHex;
  }
  return request;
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
    CLI::Option* keyFile = leaf->add_option("--key-file", options.keyFile,
                                            "file holding the key text "
                                            "(one trailing line end is dropped)")
                               ->check(CLI::ExistingFile);
    if (codec != Codec::Script) {
      options.keyOption = leaf->add_option("--key", options.key, "the key text (its UTF-8 bytes are the key)");
      options.keyOption->excludes(keyFile);
    }
    if (codec == Codec::Proto) {
      leaf->add_flag("--gzip", options.gzip, "gzip the text before encrypting / after decrypting");
    }
    if (codec == Codec::Des) {
      options.ivOption = leaf->add_option("--iv-hex", options.ivHex,
                                          "the 8-byte IV as hex (default: keysIv of "
                                          "the configuration)");
    }
    leaf->callback([&options] { Kestrel::Pack::RunCodec(ToRequest(options)); });
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Builds and inspects the encrypted content the Kestrel shell reads.", "kestrel-pack"};
  app.require_subcommand(1);

  std::string scriptKeyFile, sourceDir, outputDir;
  CLI::App* scripts = app.add_subcommand(
      "scripts", "Write SRC_DIR to OUT_DIR with every *.lua encrypted as a script file, other files copied");
  scripts->add_option("--key-file", scriptKeyFile, "file holding the script key text")
      ->required()
      ->check(CLI::ExistingFile);
  scripts->add_option("SRC_DIR", sourceDir, "the script source tree")->required()->check(CLI::ExistingDirectory);
  scripts->add_option("OUT_DIR", outputDir, "where the encrypted tree goes")->required();
  scripts->callback([&] {
    const std::string key = Kestrel::Pack::ReadKeyFile(scriptKeyFile);
    if (key.size() != 16 && key.size() != 24 && key.size() != 32) {
      throw Kestrel::Pack::ToolError("--key-file " + scriptKeyFile + ": AES-CBC key must be 16, 24 or 32 bytes, got " +
                                     std::to_string(key.size()) + " bytes");
    }
    const auto counts = Kestrel::Pack::PackScriptTree(sourceDir, outputDir, key, ProgressReporter("scripts"));
    std::fprintf(stderr, "kestrel-pack scripts: %zu scripts encrypted, %zu files copied to %s\n", counts.encrypted,
                 counts.copied, outputDir.c_str());
  });

  std::string indexDir;
  unsigned indexThreads = 0;
  CLI::App* index = app.add_subcommand(
      "index", "Write DIR/" + Kestrel::AppConst::FILE_LIST_NAME + " listing every file below DIR as path|md5|size");
  index->add_option("DIR", indexDir, "the resource tree")->required()->check(CLI::ExistingDirectory);
  index->add_option("--threads", indexThreads, "hashing threads (default: one per core)");
  index->callback([&] {
    const auto entries = Kestrel::Pack::WriteIndex(indexDir, indexThreads, ProgressReporter("index"));
    std::fprintf(stderr, "kestrel-pack index: %zu files listed in %s\n", entries.size(),
                 (std::filesystem::path(indexDir) / Kestrel::AppConst::FILE_LIST_NAME).c_str());
  });

  std::vector<std::unique_ptr<CodecOptions>> codecOptions;
  AddCodecCommands(app, codecOptions, "script", Codec::Script,
                   "One script file: AES-CBC under the script key, Base64 (decrypt writes the source byte for byte)");
  AddCodecCommands(app, codecOptions, "proto", Codec::Proto,
                   "A protocol payload such as a gate reply: AES-CBC, Base64, optionally gzip");
  AddCodecCommands(app, codecOptions, "dns", Codec::Dns, "An HTTPDNS name or answer: DES-ECB, lower-case hex");
  AddCodecCommands(app, codecOptions, "des", Codec::Des, "Text under a caller's key: DES-CBC, Base64");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "kestrel-pack: %s\n", error.what());
    return error.get_exit_code() != 0 ? error.get_exit_code() : 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kestrel-pack: %s\n", error.what());
    return 1;
  }
  return 0;
}
