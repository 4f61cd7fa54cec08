// zdbf: create, inspect, change and maintain dBASE-style tables from the command line.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <iostream>
#include <new>

#include "cli/command_table.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The deepest command the parse got to ("zdbf import"), for pointing at its --help.
std::string commandPath(const CLI::App& app) {
    std::string path = "zdbf";
    for (const CLI::App* at = &app;;) {
        const std::vector<CLI::App*> chosen = at->get_subcommands();
        if (chosen.empty()) return path;
        at = chosen.front();
        path += " " + at->get_name();
    }
}

// The first word of the command line that is neither an option nor an option's value.
std::string firstWord(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--codepage" || args[i] == "--lock-timeout") {
            ++i;
        } else if (args[i].empty() || args[i][0] != '-') {
            return args[i];
        }
    }
    return {};
}

int usageError(const CLI::App& app, const CLI::ParseError& e,
               const std::vector<std::string>& args) {
    std::string what = e.what();
    if (app.get_subcommands().empty()) {
        const std::string word = firstWord(args);
        what = word.empty() ? "a command is required" : "unknown command '" + word + "'";
    } else if (what == "A subcommand is required") {
        what = "a command is required";
    }
    std::cerr << "zdbf: " << what << " (see " << commandPath(app) << " --help)\n";
    return kUsage;
}

// The message of a failure, with a word on what to do when the table is open in another
// program in a way that kept this command out (the open refused with EBUSY after the lock
// timeout). The advice goes before the codes, which end the line.
std::string failureText(const zephdbf::Error& e, const zdbf::Globals& g, const CLI::App& app) {
    std::string text = e.what();
    if (e.osCode() != EBUSY || e.genCode() != 21) return text;
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const CLI::App* command = chosen.empty() ? nullptr : chosen.front();
    const std::string name = command != nullptr ? command->get_name() : "";
    std::string advice;
    if (name == "pack" || name == "zap" || (name == "check" && command->count("--repair") != 0)) {
        advice = "; " + name +
                 " needs the table for itself: --lock-timeout SECONDS waits for the "
                 "other program to close it";
    } else if (g.shared) {
        advice = "; the other program has it for itself";
    } else {
        advice = "; add --shared to work beside it";
    }
    const size_t codes = text.rfind(" (");
    return codes == std::string::npos ? text + advice : text.insert(codes, advice);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"zdbf: dBASE-style tables (DBF with DBT memo files and object stores)", "zdbf"};
    app.set_version_flag("--version", "zdbf " ZEPHDBF_VERSION);
    app.require_subcommand(1);
    app.fallthrough();
    zdbf::Globals globals;
    zdbf::addGlobalOptions(app, globals);
    zdbf::Runner run;
    zdbf::addCommands(app, run);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        return usageError(app, e, std::vector<std::string>(argv + 1, argv + argc));
    }
    try {
        zdbf::Session session(globals);
        return run(session);
    } catch (const zdbf::UsageError& e) {
        std::cerr << "zdbf: " << e.what() << " (see " << commandPath(app) << " --help)\n";
        return kUsage;
    } catch (const zephdbf::Error& e) {
        std::cerr << "zdbf: " << failureText(e, globals, app) << "\n";
        return kFailed;
    } catch (const std::bad_alloc&) {
        // The library's own out-of-memory errors carry their codes; this is one from outside it.
        std::cerr << "zdbf: out of memory\n";
        return kFailed;
    } catch (const std::exception& e) {
        std::cerr << "zdbf: " << e.what() << "\n";
        return kFailed;
    }
}
