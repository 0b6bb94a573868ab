#include "apps/kestrel-pack/bundle_command.h"

#include <cstdio>
#include <memory>
#include <string>

#include "apps/kestrel-pack/pack_io.h"
#include "shell/core/app_const.h"
#include "shell/script/managers/asset_bundle.h"
#include "shell/script/managers/bundle_builder.h"
#include "shell/ui/component_readers.h"

namespace Kestrel::Pack {
namespace {

struct BundleOptions {
  std::string list;
  std::string source;
  std::string output;
};

void ListBundle(const std::string& file) {
  auto bundle = AssetBundle::OpenFile(file);
  if (!bundle) throw ToolError(bundle.error());
  for (const BundleEntry& entry : (*bundle)->Entries()) {
    std::printf("%-11s %s %llu %s\n", std::string(AssetKindName(entry.kind)).c_str(), entry.name.c_str(),
                static_cast<unsigned long long>(entry.size), entry.path.c_str());
  }
}

void Build(const BundleOptions& options) {
  if (options.source.empty() || options.output.empty()) {
    throw CLI::RequiredError("SRC_DIR and OUT (or --list FILE)");
  }
  // The reader the shell's resource manager builds templates with: the
  // toolkit's components and the shell's UI components.
  engine::SceneDescriptionReader reader;
  RegisterUiComponents(reader);
  const auto built = BuildBundle(
      options.source, options.output, reader, [](std::size_t done, std::size_t total, const std::string& asset) {
        std::fprintf(stderr, "kestrel-pack bundle: %zu/%zu %s\n", done, total, asset.c_str());
      });
  if (!built) throw ToolError(built.error());
  std::fprintf(stderr, "kestrel-pack bundle: %zu assets, %llu bytes in %s\n", built->entries.size(),
               static_cast<unsigned long long>(built->bytes), options.output.c_str());
}

}  // namespace

void AddBundleCommand(CLI::App& app) {
  auto options = std::make_shared<BundleOptions>();
  CLI::App* bundle = app.add_subcommand(
      "bundle", "Build an asset bundle (" + std::string(AppConst::ExtName) + ") from SRC_DIR, or list one with --list");
  bundle->footer(
      "Every file below SRC_DIR becomes one asset named by its path without the suffix: NAME.scene.json a "
      "template, NAME.png with NAME.json beside it a sprite sheet (the JSON holds its sprite records), another "
      "NAME.png a texture, NAME.wav or NAME.ogg a sound, NAME.txt, NAME.lua or another NAME.json a text. Hidden "
      "files are skipped; any other file, a link, two files giving one name or an asset that does not read as "
      "its kind stops the build. A template is built once as the shell builds it, with the toolkit's and the UI "
      "components' readers and the folder's own sheets and textures: an unknown component type, an unknown "
      "property, a value of the wrong type or a missing atlas or sprite stops the build with a line naming the "
      "file, the object, the component and the property. The bundle is written under a temporary name and "
      "renamed. The shell opens it "
      "as the lower-cased bundle name plus " +
      std::string(AppConst::ExtName) + " in its data folder.");
  CLI::Option* list =
      bundle->add_option("--list", options->list, "print the assets FILE holds")->check(CLI::ExistingFile);
  bundle->add_option("SRC_DIR", options->source, "the folder of assets")->check(CLI::ExistingDirectory)->excludes(list);
  bundle->add_option("OUT", options->output, "the bundle file to write")->excludes(list);
  bundle->callback([options] {
    if (!options->list.empty()) {
      ListBundle(options->list);
    } else {
      Build(*options);
    }
  });
}

}  // namespace Kestrel::Pack
