/*
 * Opens tables under the global options and turns command-line words into field indexes, field
 * definitions and record positions. A command that changes a record, such as update, opens the
 * table, parses its pairs with parseAssignments, moves with goToRecord, calls lockForChange and
 * writes with applyAssignments. The move has to precede the lock, which is taken on the current
 * record. Malformed words and unknown names throw UsageError; values that do not fit, absent
 * records and locks held elsewhere throw std::runtime_error.
 */
#include <cctype>
#include <iostream>

#include "cli/commands.h"
#include "cli/field_text.h"
#include "table/format/field_kind.h"

namespace zdbf {

Session::Session(const Globals& g) : g_(g) {
    runtime_.setLockTimeout(g.lockTimeout);
    // Warnings go to stderr, so they do not mix with the data that commands such as get print on
    // stdout.
    runtime_.setWarningHandler([](const zephdbf::Warning& w) {
        std::cerr << "zdbf: warning: " << (w.file.empty() ? "" : w.file + ": ") << w.text
                  << std::endl;
    });
}

void Session::warn(const std::string& file, const std::string& text) {
    runtime_.warn(file, text);
}

zephdbf::Table Session::open(const std::string& path, bool write) {
    zephdbf::OpenOptions o;
    o.shared = g_.shared;
    // A command that only reads gets a read-only table even without --readonly. The contrary case,
    // writing under --readonly, is refused below before the file is opened.
    o.readOnly = g_.readOnly || !write;
    o.codePage = g_.codePage;
    if (write && g_.readOnly) throw UsageError("--readonly does not allow changing " + path);
    return runtime_.open(path, o);
}

std::vector<Assignment> parseAssignments(const zephdbf::Table& table,
                                         const std::vector<std::string>& pairs) {
    std::vector<Assignment> out;
    for (const std::string& p : pairs) {
        // Splits at the first '=' only: "NOTE=a=b" sets NOTE to "a=b", and "NOTE=" gives it an
        // empty text. "=x" has no name and is refused.
        size_t eq = p.find('=');
        if (eq == std::string::npos || eq == 0) {
            throw UsageError("'" + p + "' is not NAME=VALUE");
        }
        int index = table.fieldIndex(p.substr(0, eq));
        if (index < 0) throw UsageError("no field " + p.substr(0, eq) + " in " + table.path());
        out.push_back({uint32_t(index), p.substr(eq + 1)});
    }
    return out;
}

// Works in two passes: every text is parsed before the first field is written, so a bad value
// throws with the record's fields untouched. A field named twice is written twice, in the order
// given.
void applyAssignments(zephdbf::Table& table, const std::vector<Assignment>& assignments,
                      bool truncate) {
    std::vector<FieldValue> values;
    const bool memoEnds = memoEndsTexts(table);
    for (const Assignment& a : assignments) {
        const zephdbf::FieldDef& f = table.fields()[a.field];
        // cmdAppend's own check passes over O fields, so for append this is where they are
        // refused.
        if (f.type == 'O') throw UsageError("field " + f.name + ": use 'zdbf object put'");
        try {
            values.push_back(parseFieldText(f, a.text, table.codePage(), truncate, memoEnds));
        } catch (const ValueError& e) {
            throw std::runtime_error("field " + f.name + ": " + e.what());
        }
    }
    // The first pass added one value for each assignment or threw, so the two lists match index by
    // index.
    for (size_t i = 0; i < assignments.size(); ++i) {
        putFieldValue(table, assignments[i].field, values[i]);
    }
}

// Does nothing without --shared. With it, a record that cannot be locked makes the command fail
// here, before its change.
void lockForChange(zephdbf::Table& table, const Globals& g) {
    if (g.shared && !table.lockRecord()) {
        throw std::runtime_error("record " + std::to_string(table.recno()) + " of " + table.path() +
                                 " is locked by another program");
    }
}

// The match is exact, so "Standard" is refused.
zephdbf::Layout layoutOfName(const std::string& name) {
    if (name == "standard") return zephdbf::Layout::Standard;
    if (name == "extended") return zephdbf::Layout::Extended;
    if (name == "fpt-memo") return zephdbf::Layout::FptMemo;
    if (name == "level4") return zephdbf::Layout::Level4;
    throw UsageError("no layout '" + name + "': use standard, extended, fpt-memo or level4");
}

// Reads each spec as NAME:TYPE[:LEN[:DEC]][:null] and checks it against the family the layout
// belongs to. "qty:n:10:2" becomes field QTY of type N with length 10 and 2 decimals. The first
// bad spec throws, so a caller gets a full list or none.
std::vector<zephdbf::FieldDef> parseFieldSpecs(const std::vector<std::string>& specs,
                                               zephdbf::Layout layout) {
    const dbf::format::TableFamily family =
        layout == zephdbf::Layout::Extended  ? dbf::format::TableFamily::kExtended
        : layout == zephdbf::Layout::FptMemo ? dbf::format::TableFamily::kFptMemo
        : layout == zephdbf::Layout::Level4  ? dbf::format::TableFamily::kLevel4
                                             : dbf::format::TableFamily::kStandard;
    // These lists serve the error messages only; whether a type is accepted is decided by
    // fieldKindOf and the test after it. Keep the two in step.
    const char* types = family == dbf::format::TableFamily::kExtended
                            ? "C N F D L M I B Y T V Q G P"
                        : family == dbf::format::TableFamily::kStandard ? "C N F D L M O"
                                                                        : "C N F D L M B G P";
    std::vector<zephdbf::FieldDef> fields;
    for (const std::string& spec : specs) {
        // Empty parts are kept: "NAME:C:" gives three, and the empty third is refused by number()
        // instead of passing for a missing length.
        std::vector<std::string> parts;
        size_t start = 0;
        while (true) {
            size_t colon = spec.find(':', start);
            parts.push_back(spec.substr(start, colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        auto bad = [&](const std::string& why) {
            return UsageError("field '" + spec + "': " + why);
        };
        zephdbf::FieldDef f;
        // A last part "null" makes the field nullable (tables of the extended layout).
        if (parts.size() > 2 && parts.back() == "null") {
            if (family != dbf::format::TableFamily::kExtended)
                throw bad(
                    "only tables of the extended layout (--layout extended) have nullable "
                    "fields");
            f.nullable = true;
            parts.pop_back();
        }
        // A trailing "null" has been taken off by now, so "QTY:N:10:2:null" counts as four parts.
        // In "QTY:null" it stays as the type and fails the one-letter test below.
        if (parts.size() < 2 || parts.size() > 4) throw bad("use NAME:TYPE[:LEN[:DEC]][:null]");
        f.name = parts[0];
        // Done before the comparison with the earlier fields, so "qty" and "QTY" count as the same
        // name. The cast matters because toupper is undefined for negative char values.
        for (char& c : f.name) c = char(std::toupper(uint8_t(c)));
        if (const char* problem = dbf::format::fieldNameProblem(f.name)) throw bad(problem);
        for (const auto& other : fields) {
            if (other.name == f.name) throw bad("the name is used twice");
        }
        if (parts[1].size() != 1) throw bad(std::string("the type is one of ") + types);
        f.type = char(std::toupper(uint8_t(parts[1][0])));
        // Six digits at most keep the value at or below 999999, so stoul cannot go out of range;
        // signs and spaces are refused as well. It reads the decimals too.
        auto number = [&](const std::string& text) {
            if (text.empty() || text.size() > 6 ||
                text.find_first_not_of("0123456789") != std::string::npos) {
                throw bad("'" + text + "' is not a length");
            }
            return uint32_t(std::stoul(text));
        };
        // Null-flags fields are refused although the family may know the type, and a type that
        // needs an object store is taken in the standard family only.
        const dbf::format::FieldKind* kind = dbf::format::fieldKindOf(f.type, family);
        if (kind == nullptr || kind->coding == dbf::format::Coding::kNullFlags ||
            (kind->needsObjectStore && family != dbf::format::TableFamily::kStandard))
            throw bad(std::string("the type is one of ") + types);
        // A type with a fixed width sets the length itself, so even a correct length in the spec
        // is an error.
        if (kind->fixedWidth != 0) {
            if (parts.size() != 2) throw bad(std::string(kind->name) + " fields take no length");
            f.length = kind->fixedWidth;
        } else {
            if (parts.size() < 3)
                throw bad("a " + std::string(kind->name) + " field needs a length");
            if (parts.size() == 4 && !kind->hasDecimals)
                throw bad(std::string(kind->name) + " fields take no decimals");
            f.length = number(parts[2]);
            f.decimals = parts.size() == 4 ? number(parts[3]) : 0;
            if (const char* problem = dbf::format::widthProblem(*kind, f.length, f.decimals))
                throw bad(problem);
        }
        fields.push_back(f);
    }
    if (fields.empty()) throw UsageError("a table needs at least one field");
    return fields;
}

// The result follows the order of `names`, and a name given twice appears twice. No names at all
// selects every field in table order.
std::vector<uint32_t> selectFields(const zephdbf::Table& table,
                                   const std::vector<std::string>& names) {
    std::vector<uint32_t> fields;
    for (const std::string& n : names) {
        int i = table.fieldIndex(n);
        if (i < 0) throw UsageError("no field " + n + " in " + table.path());
        fields.push_back(uint32_t(i));
    }
    if (names.empty()) {
        for (uint32_t i = 0; i < table.fields().size(); ++i) fields.push_back(i);
    }
    return fields;
}

// Records count from 1, so 0 is refused, and an empty table refuses every number. cmdDelete runs
// its whole list through here before changing anything, so one bad number stops it with no record
// marked.
void goToRecord(zephdbf::Table& table, uint32_t recno) {
    uint32_t n = table.count();
    if (recno < 1 || recno > n) {
        throw std::runtime_error(table.path() + " has no record " + std::to_string(recno) +
                                 " (it has " + std::to_string(n) + ")");
    }
    table.go(recno);
}

}  // namespace zdbf
