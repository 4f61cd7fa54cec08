// zdbf: create, inspect, change and maintain dBASE-style tables from the command line.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <iostream>

#include "cli/commands.h"
#include "table/format/code_pages.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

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
    CLI::App app{"zdbf: dBASE-style tables (DBF with DBT memo files and object stores)"};
    app.require_subcommand(1);
    app.fallthrough();
    zdbf::Globals g;
    app.add_flag("--shared", g.shared, "open in shared mode and lock what a change needs");
    app.add_flag("--readonly", g.readOnly, "open read-only");
    const CLI::Validator codePageWithTable(
        [](std::string& text) {
            uint32_t page = 0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), page);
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
            double seconds = -1;
            try {
                size_t used = 0;
                seconds = std::stod(text, &used);
                if (used != text.size()) seconds = -1;
            } catch (const std::exception&) {
            }
            if (seconds >= 0.0 && seconds <= zephdbf::Runtime::kMaxLockTimeout)
                return std::string();
            return "a number of seconds from 0 to " +
                   std::to_string(int64_t(zephdbf::Runtime::kMaxLockTimeout)) + ", not '" + text +
                   "'";
        },
        "SECONDS");
    app.add_option("--lock-timeout", g.lockTimeout, "seconds lock requests keep retrying")
        ->check(lockTimeoutRange);
    app.add_flag("--quiet", g.quiet, "no progress bar");

    std::function<int(zdbf::Session&)> run;
    auto example = [](CLI::App* c, const std::string& text) {
        c->footer("Example:\n  " + text);
        return c;
    };

    std::string table, other, file, format = "csv", output, forExpr, whileExpr, field, type;
    std::vector<std::string> list, keys;
    std::vector<uint32_t> recnos;
    uint32_t recno = 0;
    bool flagA = false, flagB = false, json = false;
    zdbf::SortOptions sortOptions;

    auto* create = example(app.add_subcommand("create", "create a table"),
                           "zdbf create cust.dbf NAME:C:20 AMOUNT:N:12:2 BORN:D NOTES:M");
    create->add_option("TABLE", table)->required();
    create->add_option("FIELD", list, "NAME:TYPE[:LEN[:DEC]], TYPE one of C N F D L M O")
        ->required();
    bool ansi = false;
    create->add_flag("--ansi", ansi, "Windows code page text (the default)");
    create->add_flag("--oem", flagA, "DOS code page text");
    create->add_flag("--force", flagB, "replace an existing file");
    create->callback([&] {
        run = [&](zdbf::Session& s) { return zdbf::cmdCreate(s, table, list, flagA, flagB); };
    });

    auto* info = example(app.add_subcommand("info", "show the structure and header facts"),
                         "zdbf info cust.dbf --json");
    info->add_option("TABLE", table)->required();
    info->add_flag("--json", json, "one JSON object");
    info->callback([&] { run = [&](zdbf::Session& s) { return zdbf::cmdInfo(s, table, json); }; });

    auto* exp = example(app.add_subcommand("export", "write the records as CSV or JSON"),
                        "zdbf export cust.dbf --format jsonl --for \"AMOUNT > 100\"");
    exp->add_option("TABLE", table)->required();
    exp->add_option("--format", format, "csv (default), json or jsonl");
    exp->add_option("--fields", list, "the fields to write")->delimiter(',');
    exp->add_option("--for", forExpr, "only records for which the expression holds");
    exp->add_flag("--deleted", flagA, "include deleted records, with a _deleted column");
    exp->add_flag("--recno", flagB, "add a _recno column");
    exp->add_option("-o", output, "the file to write (default: standard output)");
    exp->callback([&] {
        run = [&](zdbf::Session& s) {
            return zdbf::cmdExport(s, table, format, list, forExpr, flagA, flagB, output);
        };
    });

    auto* imp = example(app.add_subcommand("import", "append the rows of a CSV file"),
                        "zdbf import cust.dbf new.csv");
    imp->add_option("TABLE", table)->required();
    imp->add_option("FILE", file)->required();
    zdbf::ImportOptions importOptions;
    imp->add_flag("--create", importOptions.create, "create the table first, all fields C");
    imp->add_flag("--truncate", importOptions.truncate, "cut texts longer than their field");
    std::string delimiter = ",";
    imp->add_option("--delimiter", delimiter, "the column separator: one character, or tab");
    imp->callback([&] {
        if (delimiter == "tab" || delimiter == "\\t") delimiter = "\t";
        if (delimiter.size() != 1 || delimiter == "\"" || delimiter == "\n" || delimiter == "\r")
            throw CLI::ValidationError("--delimiter",
                                       "is one character (not a quote or line end), or tab");
        importOptions.delimiter = delimiter[0];
        run = [&](zdbf::Session& s) { return zdbf::cmdImport(s, table, file, importOptions); };
    });

    auto* append = example(app.add_subcommand("append", "append one record"),
                           "zdbf append cust.dbf NAME=Ann AMOUNT=12.50 BORN=1990-04-01");
    append->add_option("TABLE", table)->required();
    append->add_option("NAME=VALUE", list);
    append->add_flag("--truncate", flagA, "cut texts longer than their field");
    append->callback(
        [&] { run = [&](zdbf::Session& s) { return zdbf::cmdAppend(s, table, list, flagA); }; });

    auto* update = example(app.add_subcommand("update", "change fields of one record"),
                           "zdbf update cust.dbf 3 AMOUNT=99.95");
    update->add_option("TABLE", table)->required();
    update->add_option("RECNO", recno)->required();
    update->add_option("NAME=VALUE", list)->required();
    update->add_flag("--truncate", flagA, "cut texts longer than their field");
    update->callback([&] {
        run = [&](zdbf::Session& s) { return zdbf::cmdUpdate(s, table, recno, list, flagA); };
    });

    auto* get = example(app.add_subcommand("get", "print one record"), "zdbf get cust.dbf 3 NAME");
    get->add_option("TABLE", table)->required();
    get->add_option("RECNO", recno)->required();
    get->add_option("FIELD", list);
    get->add_flag("--json", json, "one JSON object");
    get->callback(
        [&] { run = [&](zdbf::Session& s) { return zdbf::cmdGet(s, table, recno, list, json); }; });

    for (bool recall : {false, true}) {
        auto* c = example(app.add_subcommand(recall ? "recall" : "delete",
                                             recall ? "unmark records" : "mark records deleted"),
                          std::string("zdbf ") + (recall ? "recall" : "delete") + " cust.dbf 2 5");
        c->add_option("TABLE", table)->required();
        c->add_option("RECNO", recnos)->required();
        c->callback([&, recall] {
            run = [&, recall](zdbf::Session& s) {
                return zdbf::cmdDelete(s, table, recnos, recall);
            };
        });
    }

    auto* pack = example(app.add_subcommand("pack", "remove the records marked deleted"),
                         "zdbf pack cust.dbf");
    pack->add_option("TABLE", table)->required();
    pack->callback([&] { run = [&](zdbf::Session& s) { return zdbf::cmdPack(s, table); }; });

    auto* zap = example(app.add_subcommand("zap", "remove all records"), "zdbf zap cust.dbf");
    zap->add_option("TABLE", table)->required();
    zap->callback([&] { run = [&](zdbf::Session& s) { return zdbf::cmdZap(s, table); }; });

    auto* sort =
        example(app.add_subcommand("sort", "copy the records in key order into a new table"),
                "zdbf sort cust.dbf bycity.dbf --key CITY --key NAME:desc:nocase");
    sort->add_option("SRC", table)->required();
    sort->add_option("DST", other)->required();
    sort->add_option("--key", sortOptions.keys, "FIELD[:desc][:nocase]")->required();
    sort->add_option("--for", sortOptions.forExpr, "only records for which it holds");
    sort->add_option("--while", sortOptions.whileExpr, "stop at the first record where it fails");
    sort->add_option("--start", sortOptions.start, "begin at this record");
    sort->add_option("--next", sortOptions.next, "at most this many records");
    sort->add_option("--record", sortOptions.record, "only this record");
    sort->callback([&] {
        run = [&](zdbf::Session& s) { return zdbf::cmdSort(s, table, other, sortOptions); };
    });

    auto* memo = app.add_subcommand("memo", "read or fill a memo field");
    memo->require_subcommand(1);
    auto* memoGet = example(memo->add_subcommand("get", "write a memo's text to a file"),
                            "zdbf memo get cust.dbf 3 NOTES -o notes.txt");
    auto* memoPut = example(memo->add_subcommand("put", "fill a memo from a file"),
                            "zdbf memo put cust.dbf 3 NOTES notes.txt");
    auto* object = app.add_subcommand("object", "store or fetch an object field's bytes");
    object->require_subcommand(1);
    auto* objectPut = example(object->add_subcommand("put", "store a file's bytes as an object"),
                              "zdbf object put cust.dbf 3 PHOTO ann.png --type Picture");
    auto* objectGet = example(object->add_subcommand("get", "write an object's bytes to a file"),
                              "zdbf object get cust.dbf 3 PHOTO -o ann.png");
    for (auto* c : {memoGet, memoPut, objectPut, objectGet}) {
        c->add_option("TABLE", table)->required();
        c->add_option("RECNO", recno)->required();
        c->add_option("FIELD", field)->required();
    }
    memoGet->add_option("-o", output, "the file to write (default: standard output)");
    memoPut->add_option("FILE", file)->required();
    objectGet->add_option("-o", output, "the file to write (default: standard output)");
    objectPut->add_option("FILE", file)->required();
    type = "Package";
    objectPut->add_option("--type", type, "the object's type text (default Package)");
    memoGet->callback([&] {
        run = [&](zdbf::Session& s) { return zdbf::cmdMemoGet(s, table, recno, field, output); };
    });
    memoPut->callback([&] {
        run = [&](zdbf::Session& s) { return zdbf::cmdMemoPut(s, table, recno, field, file); };
    });
    objectPut->callback([&] {
        run = [&](zdbf::Session& s) {
            return zdbf::cmdObjectPut(s, table, recno, field, file, type);
        };
    });
    objectGet->callback([&] {
        run = [&](zdbf::Session& s) { return zdbf::cmdObjectGet(s, table, recno, field, output); };
    });

    auto* check = example(app.add_subcommand("check", "verify a table against its format"),
                          "zdbf check cust.dbf --repair");
    check->add_option("TABLE", table)->required();
    check->add_flag("--repair", flagA, "mend the record count, end-of-file byte, next free block");
    check->callback(
        [&] { run = [&](zdbf::Session& s) { return zdbf::cmdCheck(s, table, flagA); }; });

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        std::cerr << "zdbf: " << e.what() << " (see zdbf --help)\n";
        return kUsage;
    }
    try {
        zdbf::Session session(g);
        return run(session);
    } catch (const zdbf::UsageError& e) {
        std::cerr << "zdbf: " << e.what() << "\n";
        return kUsage;
    } catch (const zephdbf::Error& e) {
        std::cerr << "zdbf: " << failureText(e, g, app) << "\n";
        return kFailed;
    } catch (const std::exception& e) {
        std::cerr << "zdbf: " << e.what() << "\n";
        return kFailed;
    }
}
