// create and info.
#include <sys/stat.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/commands.h"

namespace zdbf {

// Throws at the first path that exists and returns quietly when none does. cmdCreate calls it only
// without force.
void refuseToReplace(const std::vector<std::string>& files) {
    // Checked here for a plain message; the driver refuses them all the same.
    for (const std::string& f : files) {
        struct stat st;
        // lstat looks at the link itself, so a link whose target is gone still counts as existing.
        // Any failure of the call, not just a missing file, passes the path over and leaves the
        // decision to the driver.
        if (::lstat(f.c_str(), &st) != 0) continue;
        // This test has to precede the general message, which would otherwise be given for links
        // too.
        if (S_ISLNK(st.st_mode)) {
            throw std::runtime_error(f +
                                     " is a symbolic link; zdbf never writes through one (use "
                                     "--force to replace the link itself)");
        }
        throw std::runtime_error(f + " exists already (use --force to replace it)");
    }
}

int cmdCreate(Session& s, const std::string& table, const std::vector<std::string>& specs, bool oem,
              bool force, zephdbf::Layout layout) {
    std::vector<zephdbf::FieldDef> fields = parseFieldSpecs(specs, layout);
    // The list of files is worked out from the parsed fields and the layout, so the specs are
    // parsed first, and a bad one throws before any path is looked at. With force the check is
    // skipped and o.replace passes the choice on.
    if (!force) refuseToReplace(zephdbf::tableFiles(table, fields, layout));
    zephdbf::CreateOptions o;
    o.layout = layout;
    o.replace = force;
    // The flag is turned round: cmdImport passes oem as false and so asks for an ANSI table.
    o.ansi = !oem;
    o.codePage = s.globals().codePage;
    zephdbf::Table t = s.runtime().create(table, fields, o);
    t.close();
    return 0;
}

int cmdInfo(Session& s, const std::string& table, bool json) {
    zephdbf::Table t = s.open(table, false);
    zephdbf::TableInfo i = t.info();
    char date[16];
    // A date such as 2024-03-07 takes 10 characters and the terminator; snprintf cuts anything
    // that would overrun the buffer.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", i.year, i.month, i.day);
    if (json) {
        // The ordered type keeps keys as they are inserted, where the plain json type would sort
        // them by name.
        nlohmann::ordered_json j;
        j["file"] = t.path();
        j["version"] = i.version;
        j["layout"] = i.layout;
        j["last_update"] = date;
        j["records"] = i.records;
        j["header_length"] = i.headerLength;
        j["record_length"] = i.recordLength;
        j["language_byte"] = i.languageByte;
        // Left out when empty, as production_index, nullable and autoincrement are when they do
        // not apply; readers of the output must take a missing key for "none". The memo and
        // object_store keys are written either way.
        if (!i.languageDriver.empty()) j["language_driver"] = i.languageDriver;
        j["codepage"] = i.codePage;
        j["ansi"] = i.ansi;
        j["memo"] = i.memo;
        j["object_store"] = i.objectStore;
        if (i.productionIndex) j["production_index"] = true;
        // Set before the loop so that the key is there, as an empty list, even when the loop adds
        // nothing.
        j["fields"] = nlohmann::ordered_json::array();
        for (const auto& f : t.fields()) {
            // Pairs that each start with a string become one object. The type letter is made a
            // string because a bare char would be stored as its number.
            j["fields"].push_back({{"name", f.name},
                                   {"type", std::string(1, f.type)},
                                   {"length", f.length},
                                   {"decimals", f.decimals},
                                   {"offset", f.offset}});
            // back() is the object just pushed, so the optional keys can only be added after the
            // push.
            if (f.nullable) j["fields"].back()["nullable"] = true;
            for (const auto& ai : i.autoIncrements)
                if (ai.field == f.name)
                    j["fields"].back()["autoincrement"] = {{"next", ai.next}, {"step", ai.step}};
        }
        std::cout << j.dump(2) << "\n";
        return 0;
    }
    // std::hex stays in force on the stream until std::dec: a version of 48 prints as 0x30, and
    // without the reset 16 records would print as 10. The int casts make byte-sized values print
    // as numbers, not characters.
    std::cout << "file:          " << t.path() << "\n"
              << "version:       0x" << std::hex << int(i.version) << std::dec << "\n"
              << "layout:        " << i.layout << "\n"
              << "last update:   " << date << "\n"
              << "records:       " << i.records << "\n"
              << "header length: " << i.headerLength << "\n"
              << "record length: " << i.recordLength << "\n"
              << "language byte: " << int(i.languageByte) << " (code page " << i.codePage
              << (i.ansi ? ", ANSI" : ", OEM") << ")\n"
              << (i.languageDriver.empty() ? "" : "language driver: " + i.languageDriver + "\n")
              << "memo file:     " << (i.memo ? "yes (" + i.memoLayout + ")" : "no") << "\n"
              << "object store:  " << (i.objectStore ? "yes" : "no") << "\n";
    if (i.productionIndex)
        std::cout << "production index: flagged (other software's index file; not kept up to date "
                     "by zdbf)\n";
    std::cout << "fields:\n";
    for (const auto& f : t.fields()) {
        // Level 7's names run to 32 bytes: they keep a space before the type.
        const size_t pad = f.name.size() < 11 ? 11 - f.name.size() : 1;
        // A name of 4 characters gets 7 spaces and one of 10 gets 1, so their types line up; from
        // 11 characters on, the type moves right.
        std::cout << "  " << f.name << std::string(pad, ' ') << f.type << " " << f.length;
        // Length 8 with 2 decimals prints as "8.2". Other types show the length alone, though the
        // JSON form gives decimals for each field.
        if (f.type == 'N' || f.type == 'F') std::cout << "." << f.decimals;
        std::cout << "  at " << f.offset << (f.nullable ? "  nullable" : "");
        for (const auto& ai : i.autoIncrements)
            if (ai.field == f.name)
                std::cout << "  autoincrement (next " << ai.next << ", step " << ai.step << ")";
        std::cout << "\n";
    }
    return 0;
}

}  // namespace zdbf
