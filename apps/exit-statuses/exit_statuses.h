#pragma once

#include <string>
#include <string_view>

// Every way a run of each tool ends, as one table: each tool's --help prints
// its rows and the README holds the whole table, the same words in both (a
// test compares them). A new way to end a run is a new row here.
namespace Kestrel::app {

enum class Tool { Shell, Lua, Pack, DevServer };

struct ExitStatusRow {
  Tool tool;
  std::string_view status;  // a number, or "N" for a status the run chooses
  std::string_view when;
};

inline constexpr std::string_view kKilledBySignal =
    "killed by signal N; a command shell reports 128 + N (130 for SIGINT, 143 for SIGTERM, 134 for an abort)";

inline constexpr ExitStatusRow kExitStatuses[] = {
    {Tool::Shell, "0", "the game quit without a status, the window was closed, --frames ran out, or --help"},
    {Tool::Shell, "N", "the game quit with Application.Quit(N); the system keeps the low 8 bits of N"},
    {Tool::Shell, "1", "the game scene could not be built (the launch page's description does not load)"},
    {Tool::Shell, "2",
     "a wrong command line, a configuration that does not load, or a flag or file naming something unusable "
     "(a --data that is no folder, a FIFO, a malformed --connect-to), with one line"},
    {Tool::Shell, "3",
     "the launch stopped on a box nobody answered (maintenance, a forced package update, no network), after a "
     "line naming it"},
    {Tool::Shell, "4",
     "in a run nobody attends (no window, no terminal), the game's scripts did not start (Main.lua or the game's "
     "file does not load, or its OnInitOK raised), after a line with the script's error"},
    {Tool::Shell, "5",
     "in a run nobody attends, --wait-limit seconds passed waiting for what nobody will answer (the channel's "
     "login data, a --click path that never shows), after a line naming it"},
    {Tool::Shell, "130", "SIGINT: the game quit as on a window's close (its quit event, then the managers taken down)"},
    {Tool::Shell, "143", "SIGTERM: the same as for SIGINT"},
    {Tool::Shell, "128+N", "killed by another signal N; a command shell reports 128 + N (134 for an abort)"},
    {Tool::Lua, "0", "os.exit(), os.exit(0) or os.exit(true), or --help"},
    {Tool::Lua, "N",
     "os.exit(N) for a whole number N from 0 to 255, or a text that reads as one (os.exit(\"3\") is 3)"},
    {Tool::Lua, "1",
     "an error in FILE, in a frame listener or in a coroutine; os.exit(false); os.exit with any other argument; "
     "the frame limit passed before os.exit"},
    {Tool::Lua, "2",
     "a bad command line, a FILE that cannot be read (missing, a folder, not a regular file, too large), a "
     "configuration that does not load, or a script manager that does not start, with one line"},
    {Tool::Lua, "128+N", kKilledBySignal},
    {Tool::Pack, "0", "the command did its work, or --help"},
    {Tool::Pack, "1",
     "the work failed (a key or IV of the wrong length, input that does not decrypt, a file that cannot be read "
     "or written), with one line naming the file or argument at fault"},
    {Tool::Pack, "2",
     "a wrong command line (an unknown command or option, a missing or conflicting option, a file option naming "
     "no file), with the parser's message"},
    {Tool::Pack, "128+N", kKilledBySignal},
    {Tool::DevServer, "0", "stopped by SIGINT or SIGTERM, or --help"},
    {Tool::DevServer, "1",
     "a service cannot start (a port taken, no files.txt in --cdn, a configuration that does not load, a --watch "
     "folder that does not pack), with one line"},
    {Tool::DevServer, "2", "a wrong command line, with the parser's message"},
    {Tool::DevServer, "128+N", "killed by another signal N; a command shell reports 128 + N (134 for an abort)"},
};

std::string_view ToolName(Tool tool);

// The rows of `tool` for its --help:
//   "Exit status:\n  0      the command did its work, or --help\n..."
std::string ExitStatusHelp(Tool tool);

// The whole table as the README holds it, a Markdown table.
std::string ExitStatusTable();

}  // namespace Kestrel::app
