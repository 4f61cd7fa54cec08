// append, update, get, delete and recall. The commands that change records write them
// through to the file at once (a kill before the close loses nothing that was written), and
// append and update land whole or not at all.
#include <iostream>

#include "cli/commands.h"
#include "cli/field_text.h"
#include "cli/json_record.h"
#include "cli/line_text.h"

namespace zdbf {

int cmdAppend(Session& s, const std::string& table, const std::vector<std::string>& pairs,
              bool truncate) {
    s.runtime().setWriteThrough(true);
    zephdbf::Table t = s.open(table, true);
    auto assignments = parseAssignments(t, pairs);
    // Every value is checked before the record is added.
    const bool memoEnds = memoEndsTexts(t);
    for (const Assignment& a : assignments) {
        const auto& f = t.fields()[a.field];
        try {
            if (f.type != 'O') parseFieldText(f, a.text, t.codePage(), truncate, memoEnds);
        } catch (const ValueError& e) {
            throw std::runtime_error("field " + f.name + ": " + e.what());
        }
    }
    // The record reaches the file whole, or not at all.
    const uint32_t recno =
        t.appendRecord([&](zephdbf::Table& r) { applyAssignments(r, assignments, truncate); });
    t.close();
    std::cout << "record " << recno << " appended\n";
    return 0;
}

int cmdUpdate(Session& s, const std::string& table, uint32_t recno,
              const std::vector<std::string>& pairs, bool truncate) {
    s.runtime().setWriteThrough(true);
    zephdbf::Table t = s.open(table, true);
    auto assignments = parseAssignments(t, pairs);
    goToRecord(t, recno);
    lockForChange(t, s.globals());
    t.update([&](zephdbf::Table& r) { applyAssignments(r, assignments, truncate); });
    t.close();
    return 0;
}

int cmdGet(Session& s, const std::string& table, uint32_t recno,
           const std::vector<std::string>& names, bool json) {
    zephdbf::Table t = s.open(table, false);
    std::vector<uint32_t> fields = selectFields(t, names);
    goToRecord(t, recno);
    const std::vector<std::string> columns = columnNames(t, &s);
    if (json) {
        // Written as export writes it: numbers keep every digit.
        std::string line = "{";
        for (uint32_t i : fields) {
            onField(t, i, [&] {
                if (line.size() > 1) line += ',';
                appendJsonString(line, columns[i]);
                line += ':';
                const std::optional<std::string> text = exportText(t, i);
                appendJsonValue(line, t.fields()[i],
                                text ? std::optional<std::string_view>(*text) : std::nullopt);
            });
        }
        std::cout << line << "}\n";
    } else {
        for (uint32_t i : fields) {
            onField(t, i, [&] {
                auto text = exportText(t, i);
                std::cout << columns[i] << "=" << escapedForLine(text.value_or("")) << "\n";
            });
        }
    }
    return 0;
}

int cmdDelete(Session& s, const std::string& table, const std::vector<uint32_t>& recnos,
              bool recall) {
    s.runtime().setWriteThrough(true);
    zephdbf::Table t = s.open(table, true);
    for (uint32_t r : recnos) goToRecord(t, r);  // every number checked first
    for (uint32_t r : recnos) {
        t.go(r);
        lockForChange(t, s.globals());
        recall ? t.recall() : t.remove();
    }
    t.close();
    return 0;
}

}  // namespace zdbf
