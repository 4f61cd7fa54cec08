// The table of zdbf's commands: each entry names a command, says what it does with an
// example, and defines its arguments and options as the named members of its own options.
#ifndef ZEPHDBF_CLI_COMMAND_TABLE_H
#define ZEPHDBF_CLI_COMMAND_TABLE_H

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

#include "cli/commands.h"

namespace zdbf {

// Runs a parsed command; returns its exit status.
using Runner = std::function<int(Session&)>;

struct CommandSpec {
    const char* name;     // "pack", or "memo get" for a command of a group
    const char* summary;  // one line for --help
    const char* example;  // one command line, shown by the command's --help
    // Adds the command's arguments and options to `command`, bound to options of its own;
    // the runner it returns reads them once the command line is parsed.
    Runner (*define)(CLI::App& command);
};

const std::vector<CommandSpec>& commandTable();

// Adds every command of the table (and the groups they belong to) to `app`; the command
// that a parse selects puts its runner into `selected`.
void addCommands(CLI::App& app, Runner& selected);

// Adds the options that every command takes, before or after its name.
void addGlobalOptions(CLI::App& app, Globals& globals);

}  // namespace zdbf

#endif
