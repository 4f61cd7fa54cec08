// export --format table: the records as an aligned view for people. Each column is as wide as
// its longest value (and its name), up to kWidestColumn characters; a longer value is cut
// with an ellipsis. Numbers stand to the right, everything else to the left; control
// characters are escaped so that a record keeps to its line. Two passes over the records,
// one to measure and one to write, keep memory bounded whatever the table's size.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "cli/export_output.h"
#include "cli/export_scan.h"
#include "cli/field_text.h"
#include "cli/line_text.h"

namespace zdbf {
namespace {

constexpr size_t kWidestColumn = 40;

struct Column {
    std::string name;
    int64_t field;  // -1: _deleted, -2: _recno
    bool right = false;
    size_t width = 0;
};

std::string cellText(ExportScan& scan, const Column& c) {
    if (c.field == -1) return scan.deleted() ? "true" : "false";
    if (c.field == -2) return std::to_string(scan.recno());
    const auto field = uint32_t(c.field);
    std::string text;
    onField(scan.table(), field, [&] {
        text =
            cutToWidth(escapedForLine(exportText(scan.table(), field).value_or("")), kWidestColumn);
    });
    return text;
}

void writeCell(std::string& line, const std::string& text, const Column& c, bool last) {
    const std::string pad(c.width - displayWidth(text), ' ');
    line += c.right ? pad + text : text + pad;
    if (!last) line += "  ";
}

// A line as it is written: without the spaces that pad its end.
std::string& trimmed(std::string& line) {
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

}  // namespace

int exportAsTable(Session& s, const ExportRequest& r) {
    ExportScan scan(s, r, 2);
    std::vector<Column> columns;
    if (r.deleted) columns.push_back({"_deleted", -1});
    if (r.recno) columns.push_back({"_recno", -2, true});
    for (uint32_t f : scan.fields()) {
        const char type = scan.table().fields()[f].type;
        columns.push_back({scan.column(f), f, type == 'N' || type == 'F'});
    }
    refuseOwnFile(r.output, scan.table().path());
    for (Column& c : columns) c.width = displayWidth(c.name);
    while (scan.next()) {
        for (Column& c : columns) c.width = std::max(c.width, displayWidth(cellText(scan, c)));
    }

    ExportOutput output(r.output);
    std::ostream& out = output.stream();
    std::string line, rule;
    for (size_t i = 0; i < columns.size(); ++i) {
        const bool last = i + 1 == columns.size();
        writeCell(line, columns[i].name, columns[i], last);
        writeCell(rule, std::string(columns[i].width, '-'), columns[i], last);
    }
    out << trimmed(line) << "\n" << rule << "\n";
    while (scan.next()) {
        line.clear();
        for (size_t i = 0; i < columns.size(); ++i)
            writeCell(line, cellText(scan, columns[i]), columns[i], i + 1 == columns.size());
        out << trimmed(line) << "\n";
    }
    output.finish();
    return 0;
}

}  // namespace zdbf
