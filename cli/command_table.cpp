/*
 * Turns the command line into one Runner, a function that takes the Session and does the chosen
 * command's work. commandTable() gives each command a row with its name, summary, example and
 * define function. addCommands() walks the rows before the parse: it makes a CLI11 subcommand from
 * each and calls its define function, which binds the options to a shared struct and returns a
 * lambda holding that struct. The parse fills the struct and the subcommand's callback only stores
 * the Runner in `selected`, so running it is left to the caller. addGlobalOptions() binds the
 * options common to all commands to a Globals in the same way.
 */
#include "cli/command_table.h"

#include <charconv>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "cli/expression.h"
#include "table/format/code_pages.h"

namespace zdbf {
namespace {

// The options of a command live as long as its runner, which reads them after the parse.
template <class Options>
std::shared_ptr<Options> optionsOf() {
    // CLI11 keeps references to the fields given to add_option and writes to them during the
    // parse, after the define function has returned. A local struct would be gone by then. On the
    // heap the fields keep their address, and the lambda's shared_ptr keeps them alive however
    // often the Runner is copied.
    return std::make_shared<Options>();
}

Runner defineCreate(CLI::App& c) {
    struct Options {
        std::string table;
        std::vector<std::string> fields;
        bool ansi = false, oem = false, force = false;
        std::string layout = "standard";
    };
    auto o = optionsOf<Options>();
    c.add_option("TABLE", o->table)->required();
    c.add_option("FIELD", o->fields,
                 "NAME:TYPE[:LEN[:DEC]][:null], TYPE one of C N F D L M O (standard layout); "
                 "C N F D L M I B Y T V Q G P (extended); C N F D L M B G P (fpt-memo, level4)")
        ->required();
    c.add_option("--layout", o->layout,
                 "standard (version 0x03/0x83, DBT memo: read by all), extended (0x30: binary "
                 "types, nullable fields, FPT memo), fpt-memo (0xF5: FPT memo), level4 (0x8B: "
                 "level-4 DBT memo)");
    c.add_flag("--ansi", o->ansi, "Windows code page text (the default)");
    c.add_flag("--oem", o->oem, "DOS code page text");
    c.add_flag("--force", o->force, "replace an existing table, memo file or object store");
    // The layout name becomes a layout only here, when the command runs. The parse itself takes
    // any word after --layout, so a wrong one shows up later than a missing TABLE does.
    return [o](Session& s) {
        return cmdCreate(s, o->table, o->fields, o->oem, o->force, layoutOfName(o->layout));
    };
}

Runner defineInfo(CLI::App& c) {
    struct Options {
        std::string table;
        bool json = false;
    };
    auto o = optionsOf<Options>();
    c.add_option("TABLE", o->table)->required();
    c.add_flag("--json", o->json, "one JSON object");
    return [o](Session& s) { return cmdInfo(s, o->table, o->json); };
}

Runner defineExport(CLI::App& c) {
    struct Options {
        std::string table, format = "csv", forExpr, output;
        std::vector<std::string> fields;
        bool deleted = false, recno = false;
    };
    auto o = optionsOf<Options>();
    c.add_option("TABLE", o->table)->required();
    c.add_option("--format", o->format,
                 "csv (default), json, jsonl, table (aligned, for people) or sqlite (a table "
                 "of the table's name in the SQLite database -o names)");
    // The delimiter splits one argument into several names: `--fields NAME,CITY` fills the vector
    // with two entries. Without the option the vector stays empty.
    c.add_option("--fields", o->fields, "the fields to write")->delimiter(',');
    c.add_option("--for", o->forExpr,
                 "only records for which the expression holds (zdbf help expressions)");
    c.add_flag("--deleted", o->deleted, "include deleted records, with a _deleted column");
    c.add_flag("--recno", o->recno, "add a _recno column");
    c.add_option("-o", o->output, "the file to write (default, or -: standard output)");
    return [o](Session& s) {
        return cmdExport(s, o->table, o->format, o->fields, o->forExpr, o->deleted, o->recno,
                         o->output);
    };
}

// The one-byte column separator that --delimiter names.
char delimiterOf(const std::string& given) {
    // Accepts the word tab and the two characters backslash and t, which is what a program
    // receives when a shell leaves \t as it is. Both become the single tab byte before the length
    // is tested.
    const std::string text = given == "tab" || given == "\\t" ? "\t" : given;
    // The size counts bytes, so an empty text, "ab" and a letter that takes two bytes in UTF-8 are
    // all refused, while ";" passes. A quote or a line end is one byte too, but in CSV those
    // already enclose fields and end rows, so they could not also separate columns.
    if (text.size() != 1 || text == "\"" || text == "\n" || text == "\r") {
        throw UsageError("--delimiter is one character (not a quote or line end), or tab");
    }
    return text[0];
}

// Compares the exact lower-case words, so "CSV" throws just as an unknown format does.
ImportFormat importFormatOf(const std::string& given) {
    if (given == "csv") return ImportFormat::kCsv;
    if (given == "jsonl") return ImportFormat::kJsonLines;
    if (given == "json") return ImportFormat::kJson;
    throw UsageError("--format is csv, jsonl or json");
}

Runner defineImport(CLI::App& c) {
    struct Options {
        std::string table, file, delimiter = ",", format = "csv";
        ImportOptions import;
    };
    auto o = optionsOf<Options>();
    c.add_option("TABLE", o->table)->required();
    c.add_option("FILE", o->file, "the CSV or JSON file (-: standard input)")->required();
    c.add_option("--format", o->format,
                 "csv (default; a header row names the fields), jsonl (one object a line) or "
                 "json (one array of objects)");
    c.add_flag("--create", o->import.create,
               "create the table first: N, D, L, M or C fields as the values call for, named "
               "after the columns");
    c.add_flag("--truncate", o->import.truncate, "cut texts longer than their field");
    c.add_option("--delimiter", o->delimiter, "the column separator: one character, or tab");
    return [o](Session& s) {
        // Both texts are checked when the command runs, before cmdImport is called, so a bad one
        // throws UsageError with nothing imported. The delimiter comes first and is checked for
        // every format: `--format json --delimiter ab` fails although JSON has no columns to
        // separate.
        o->import.delimiter = delimiterOf(o->delimiter);
        o->import.format = importFormatOf(o->format);
        return cmdImport(s, o->table, o->file, o->import);
    };
}

Runner defineAppend(CLI::App& c) {
    struct Options {
        std::string table;
        std::vector<std::string> assignments;
        bool truncate = false;
    };
    auto o = optionsOf<Options>();
    c.add_option("TABLE", o->table)->required();
    // Not required, unlike the assignments of update: `append cust.dbf` alone passes the parse and
    // hands cmdAppend an empty list.
    c.add_option("NAME=VALUE", o->assignments);
    c.add_flag("--truncate", o->truncate, "cut texts longer than their field");
    return [o](Session& s) { return cmdAppend(s, o->table, o->assignments, o->truncate); };
}

Runner defineUpdate(CLI::App& c) {
    struct Options {
        std::string table;
        uint32_t recno = 0;
        std::vector<std::string> assignments;
        bool truncate = false;
    };
    auto o = optionsOf<Options>();
    c.add_option("TABLE", o->table)->required();
    // The conversion to uint32_t refuses -1, 3x and 4294967296 during the parse. 0 and numbers
    // past the last record do get through to cmdUpdate, since the parser knows nothing of the
    // table.
    c.add_option("RECNO", o->recno)->required();
    c.add_option("NAME=VALUE", o->assignments)->required();
    c.add_flag("--truncate", o->truncate, "cut texts longer than their field");
    return
        [o](Session& s) { return cmdUpdate(s, o->table, o->recno, o->assignments, o->truncate); };
}

Runner defineGet(CLI::App& c) {
    struct Options {
        std::string table;
        uint32_t recno = 0;
        std::vector<std::string> fields;
        bool json = false;
    };
    auto o = optionsOf<Options>();
    c.add_option("TABLE", o->table)->required();
    c.add_option("RECNO", o->recno)->required();
    // Optional: with only TABLE and RECNO given, cmdGet receives an empty list of fields.
    c.add_option("FIELD", o->fields);
    c.add_flag("--json", o->json, "one JSON object, its texts exact");
    return [o](Session& s) { return cmdGet(s, o->table, o->recno, o->fields, o->json); };
}

// delete and recall share their arguments and differ in one flag. A define function is called with
// the App alone, so the flag has to be a template argument; each value makes a separate function
// for the command table.
template <bool Recall>
Runner defineMark(CLI::App& c) {
    struct Options {
        std::string table;
        std::vector<uint32_t> recnos;
    };
    auto o = optionsOf<Options>();
    c.add_option("TABLE", o->table)->required();
    c.add_option("RECNO", o->recnos)->required();
    return [o](Session& s) { return cmdDelete(s, o->table, o->recnos, Recall); };
}

// Commands that take nothing but the table.
template <int (*Command)(Session&, const std::string&)>
Runner defineOnTable(CLI::App& c) {
    // With a single argument the shared string takes the place of an options struct. Command is a
    // template argument, so the lambda captures only the table's name; a function fits here only
    // if it takes the Session and that name and returns int.
    auto table = std::make_shared<std::string>();
    c.add_option("TABLE", *table)->required();
    return [table](Session& s) { return Command(s, *table); };
}

Runner defineSort(CLI::App& c) {
    struct Options {
        std::string source, target;
        // The options below are bound straight to the fields of this struct, which goes to cmdSort
        // whole. The parser puts no limit on combining --for, --while, --start, --next and
        // --record.
        SortOptions sort;
    };
    auto o = optionsOf<Options>();
    c.add_option("SRC", o->source)->required();
    c.add_option("DST", o->target)->required();
    c.add_option("--key", o->sort.keys, "FIELD[:desc][:nocase]")->required();
    c.add_option("--for", o->sort.forExpr, "only records for which it holds");
    c.add_option("--while", o->sort.whileExpr, "stop at the first record where it fails");
    c.add_option("--start", o->sort.start, "begin at this record");
    c.add_option("--next", o->sort.next, "at most this many records");
    c.add_option("--record", o->sort.record, "only this record");
    c.add_flag("--force", o->sort.force,
               "replace an existing DST once the new one is complete (never SRC or its files)");
    return [o](Session& s) { return cmdSort(s, o->source, o->target, o->sort); };
}

// The table, record and field that memo and object commands work on.
struct FieldAddress {
    std::string table, field;
    uint32_t recno = 0;
};

// CLI11 fills positional arguments in the order they were added, so this must be called before a
// command adds its own FILE. In `memo put cust.dbf 3 NOTES notes.txt` the first three words land
// here and notes.txt goes to FILE. The address must be part of the shared options, because
// references to its fields outlive this call.
void addFieldAddress(CLI::App& c, FieldAddress& a) {
    c.add_option("TABLE", a.table)->required();
    c.add_option("RECNO", a.recno)->required();
    c.add_option("FIELD", a.field)->required();
}

Runner defineMemoGet(CLI::App& c) {
    struct Options : FieldAddress {
        std::string output;
    };
    auto o = optionsOf<Options>();
    addFieldAddress(c, *o);
    c.add_option("-o", o->output, "the file to write (default, or -: standard output)");
    return [o](Session& s) { return cmdMemoGet(s, o->table, o->recno, o->field, o->output); };
}

Runner defineMemoPut(CLI::App& c) {
    struct Options : FieldAddress {
        std::string file;
    };
    auto o = optionsOf<Options>();
    addFieldAddress(c, *o);
    c.add_option("FILE", o->file, "the text to store (-: standard input)")->required();
    return [o](Session& s) { return cmdMemoPut(s, o->table, o->recno, o->field, o->file); };
}

Runner defineObjectPut(CLI::App& c) {
    struct Options : FieldAddress {
        std::string file, type = "Package";
    };
    auto o = optionsOf<Options>();
    addFieldAddress(c, *o);
    c.add_option("FILE", o->file, "the bytes to store (-: standard input)")->required();
    c.add_option("--type", o->type, "the object's type text (default Package)");
    return
        [o](Session& s) { return cmdObjectPut(s, o->table, o->recno, o->field, o->file, o->type); };
}

Runner defineObjectGet(CLI::App& c) {
    struct Options : FieldAddress {
        std::string output;
    };
    auto o = optionsOf<Options>();
    addFieldAddress(c, *o);
    c.add_option("-o", o->output, "the file to write (default, or -: standard output)");
    return [o](Session& s) { return cmdObjectGet(s, o->table, o->recno, o->field, o->output); };
}

Runner defineCheck(CLI::App& c) {
    struct Options {
        std::string table;
        bool repair = false;
    };
    auto o = optionsOf<Options>();
    c.add_option("TABLE", o->table)->required();
    c.add_flag("--repair", o->repair,
               "take the table for itself and mend what the bytes prove: the record count, "
               "the end-of-file byte, the memo file's next free block, an interrupted pack");
    return [o](Session& s) { return cmdCheck(s, o->table, o->repair); };
}

// Needs no table and no options, and takes the App and the Session only to have the same shape as
// the other commands.
Runner defineHelpExpressions(CLI::App&) {
    return [](Session&) {
        std::cout << Expression::grammar();
        return 0;
    };
}

// The summaries of the command groups.
const std::map<std::string, std::string>& groupSummaries() {
    // Every first word of a two-word name in commandTable() needs an entry here: addCommands()
    // looks it up with at(), which throws when the word is absent.
    static const std::map<std::string, std::string> groups = {
        {"memo", "read or fill a memo field"},
        {"object", "store or fetch an object field's bytes"},
        {"help", "say more on a topic"},
    };
    return groups;
}

}  // namespace

const std::vector<CommandSpec>& commandTable() {
    // A space in a name puts the command in a group: "memo get" becomes get under memo. Names
    // without one sit directly under the program. The rows are added in this order, and a group is
    // created at the place of its first command.
    static const std::vector<CommandSpec> table = {
        {"create", "create a table", "zdbf create cust.dbf NAME:C:20 AMOUNT:N:12:2 BORN:D NOTES:M",
         defineCreate},
        {"info", "show the structure and header facts", "zdbf info cust.dbf --json", defineInfo},
        {"export", "write the records as CSV, JSON, an aligned view or a SQLite table",
         "zdbf export cust.dbf --format jsonl --for \"AMOUNT > 100\"", defineExport},
        {"import", "append the rows of a CSV file or of JSON objects",
         "zdbf import cust.dbf new.jsonl --format jsonl", defineImport},
        {"append", "append one record",
         "zdbf append cust.dbf NAME=Ann AMOUNT=12.50 BORN=1990-04-01", defineAppend},
        {"update", "change fields of one record", "zdbf update cust.dbf 3 AMOUNT=99.95",
         defineUpdate},
        {"get",
         "print one record, a NAME=VALUE line a field (control characters as \\n, \\t, \\xNN)",
         "zdbf get cust.dbf 3 NAME", defineGet},
        {"delete", "mark records deleted", "zdbf delete cust.dbf 2 5", defineMark<false>},
        {"recall", "unmark records", "zdbf recall cust.dbf 2 5", defineMark<true>},
        {"pack", "remove the records marked deleted", "zdbf pack cust.dbf", defineOnTable<cmdPack>},
        {"zap", "remove all records", "zdbf zap cust.dbf", defineOnTable<cmdZap>},
        {"sort", "copy the records in key order into a new table",
         "zdbf sort cust.dbf bycity.dbf --key CITY --key NAME:desc:nocase", defineSort},
        {"memo get", "write a memo's text to a file", "zdbf memo get cust.dbf 3 NOTES -o notes.txt",
         defineMemoGet},
        {"memo put", "fill a memo from a file", "zdbf memo put cust.dbf 3 NOTES notes.txt",
         defineMemoPut},
        {"object put", "store a file's bytes as an object",
         "zdbf object put cust.dbf 3 PHOTO ann.png --type Picture", defineObjectPut},
        {"object get", "write an object's bytes to a file",
         "zdbf object get cust.dbf 3 PHOTO -o ann.png", defineObjectGet},
        {"check", "verify a table against its format", "zdbf check cust.dbf --repair", defineCheck},
        {"help expressions", "the grammar of --for and --while, with examples",
         "zdbf help expressions", defineHelpExpressions},
    };
    return table;
}

void addCommands(CLI::App& app, Runner& selected) {
    // Holds the groups made so far, so that "memo put" joins the memo subcommand "memo get"
    // created instead of adding a second one.
    std::map<std::string, CLI::App*> groups;
    for (const CommandSpec& spec : commandTable()) {
        CLI::App* parent = &app;
        std::string name = spec.name;
        if (size_t space = name.find(' '); space != std::string::npos) {
            const std::string group = name.substr(0, space);
            // operator[] inserts a null pointer for a new group, and the reference lets the
            // assignment below store the new App in the map itself.
            CLI::App*& g = groups[group];
            if (g == nullptr) {
                g = app.add_subcommand(group, groupSummaries().at(group));
                // Exactly one subcommand must follow, so `zdbf memo` alone is a parse error rather
                // than a run that selects nothing.
                g->require_subcommand(1);
            }
            parent = g;
            name = name.substr(space + 1);
        }
        CLI::App* command = parent->add_subcommand(name, spec.summary);
        command->footer(std::string("Example:\n  ") + spec.example);
        Runner runner = spec.define(*command);
        // The runner is copied because the local ends with this loop pass, while `selected` is
        // held by reference and must outlive the parse. Storing rather than running keeps the
        // command's work, and what it throws, out of CLI11's parse.
        command->callback([&selected, runner] { selected = runner; });
    }
}

// The options write into `g` during the parse, so it must still exist then, and its values are
// settled only afterwards.
void addGlobalOptions(CLI::App& app, Globals& g) {
    app.add_flag("--shared", g.shared, "open in shared mode and lock what a change needs");
    app.add_flag("--readonly", g.readOnly, "open read-only");
    const CLI::Validator codePageWithTable(
        [](std::string& text) {
            // A validator returns an empty string to accept the text and a message to refuse it.
            uint32_t page = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), page);
            // Both tests are needed: from_chars reads 1252 from "1252x" without an error but stops
            // at the x, so only the end pointer shows the rest. An empty text or a number too
            // large for uint32_t sets the error code instead.
            if (ec == std::errc() && end == text.data() + text.size() &&
                dbf::format::hasCodePageTable(page))
                return std::string();
            return "one of the code pages zdbf has tables for (" + dbf::format::codePageList() +
                   "), not '" + text + "'";
        },
        "N");
    app.add_option("--codepage", g.codePage, "treat the table's text as this code page")
        ->check(codePageWithTable);
    // NaN passes every comparison-based range check, so the range is tested as it is meant.
    const CLI::Validator lockTimeoutRange(
        [](std::string& text) {
            // The start value lies outside the range, so a text that cannot be read needs no path
            // of its own. stod throws on "abc" and on "1e999", the empty handler leaves -1 in
            // place, and the range test below refuses it.
            double seconds = -1;
            try {
                size_t used = 0;
                seconds = std::stod(text, &used);
                // stod stops at the first character it cannot use: "5s" gives 5 with one of two
                // characters read, and is refused rather than taken as 5.
                if (used != text.size()) seconds = -1;
            } catch (const std::exception&) {
            }
            if (seconds >= 0.0 && seconds <= zephdbf::Runtime::kMaxLockTimeout)
                return std::string();
            // The cast keeps the message short, since std::to_string writes a double with six
            // decimals.
            return "a number of seconds from 0 to " +
                   std::to_string(int64_t(zephdbf::Runtime::kMaxLockTimeout)) + ", not '" + text +
                   "'";
        },
        "SECONDS");
    app.add_option("--lock-timeout", g.lockTimeout, "seconds lock requests keep retrying")
        ->check(lockTimeoutRange);
    app.add_flag("--quiet", g.quiet, "no progress bar");
}

}  // namespace zdbf
