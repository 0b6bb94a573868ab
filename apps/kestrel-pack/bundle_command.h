#pragma once

#include <CLI/CLI.hpp>

namespace Kestrel::Pack {

// `kestrel-pack bundle SRC_DIR OUT.ravelin` builds an asset bundle from a
// folder; `kestrel-pack bundle --list FILE` prints what one holds, an asset a
// line: kind, name, size in bytes and entry. A failure raises ToolError with
// one line naming the file at fault.
void AddBundleCommand(CLI::App& app);

}  // namespace Kestrel::Pack
