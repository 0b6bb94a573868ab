#include "apps/exit-statuses/exit_statuses.h"

namespace Kestrel::app {

std::string_view ToolName(Tool tool) {
  switch (tool) {
    case Tool::Shell:
      return "kestrel";
    case Tool::Lua:
      return "kestrel-lua";
    case Tool::Pack:
      return "kestrel-pack";
    case Tool::DevServer:
      return "kestrel-devserver";
  }
  return "";
}

std::string ExitStatusHelp(Tool tool) {
  std::string text = "Exit status:\n";
  for (const ExitStatusRow& row : kExitStatuses) {
    if (row.tool != tool) continue;
    text += "  " + std::string(row.status) + std::string(row.status.size() < 7 ? 7 - row.status.size() : 1, ' ') +
            std::string(row.when) + "\n";
  }
  return text;
}

std::string ExitStatusTable() {
  std::string text = "| tool | status | when |\n|---|---|---|\n";
  for (const ExitStatusRow& row : kExitStatuses) {
    text += "| `" + std::string(ToolName(row.tool)) + "` | " + std::string(row.status) + " | " + std::string(row.when) +
            " |\n";
  }
  return text;
}

}  // namespace Kestrel::app
