// export and import.
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/csv.h"
#include "cli/expression.h"
#include "cli/field_text.h"
#include "cli/json_value.h"
#include "cli/progress.h"

namespace zdbf {

int cmdExport(Session& s, const std::string& table, const std::string& format,
              const std::vector<std::string>& names, const std::string& forExpr, bool deleted,
              bool recno, const std::string& output) {
    if (format != "csv" && format != "json" && format != "jsonl") {
        throw UsageError("--format is csv, json or jsonl");
    }
    zephdbf::Table t = s.open(table, false);
    std::vector<uint32_t> fields = selectFields(t, names);
    std::unique_ptr<Expression> filter;
    try {
        if (!forExpr.empty()) filter = std::make_unique<Expression>(forExpr, t);
    } catch (const ExpressionError& e) {
        throw UsageError(e.what());
    }
    std::ofstream file;
    if (!output.empty()) {
        file.open(output, std::ios::binary);
        if (!file) throw std::runtime_error("cannot write " + output);
    }
    std::ostream& out = output.empty() ? std::cout : file;
    if (format == "csv") {
        std::vector<std::string> header;
        if (recno) header.push_back("_recno");
        if (deleted) header.push_back("_deleted");
        for (uint32_t i : fields) header.push_back(t.fields()[i].name);
        writeCsvRecord(out, header);
    }
    if (format == "json") out << "[";
    bool first = true;
    uint32_t total = t.count();
    Progress progress("export", total, s.globals().quiet);
    for (uint32_t r = 1; r <= total; ++r) {
        t.go(r);
        progress.step(r);
        bool isDeleted = t.deleted();
        if (isDeleted && !deleted) continue;
        if (filter && !filter->matches(t)) continue;
        if (format == "csv") {
            std::vector<std::string> row;
            if (recno) row.push_back(std::to_string(r));
            if (deleted) row.push_back(isDeleted ? "true" : "false");
            for (uint32_t i : fields) row.push_back(exportText(t, i).value_or(""));
            writeCsvRecord(out, row);
            continue;
        }
        nlohmann::ordered_json j;
        if (recno) j["_recno"] = r;
        if (deleted) j["_deleted"] = isDeleted;
        for (uint32_t i : fields)
            j[t.fields()[i].name] = jsonValue(t.fields()[i], exportText(t, i));
        if (format == "json") {
            out << (first ? "\n  " : ",\n  ") << j.dump();
        } else {
            out << j.dump() << "\n";
        }
        first = false;
    }
    if (format == "json") out << (first ? "]\n" : "\n]\n");
    out.flush();
    if (!out) throw std::runtime_error("cannot write the export");
    return 0;
}

int cmdImport(Session& s, const std::string& table, const std::string& csvPath, bool create) {
    std::ifstream in(csvPath, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + csvPath);
    CsvReader reader(in);
    std::vector<std::string> header;
    if (!reader.next(header) || header.empty()) {
        throw std::runtime_error(csvPath + ": no header row");
    }
    std::vector<std::vector<std::string>> rows;
    for (std::vector<std::string> row; reader.next(row);) {
        if (row.size() == 1 && row[0].empty()) continue;  // a blank line
        if (row.size() != header.size()) {
            throw std::runtime_error("row " + std::to_string(rows.size() + 1) + ": " +
                                     std::to_string(row.size()) + " values for " +
                                     std::to_string(header.size()) + " columns");
        }
        rows.push_back(std::move(row));
    }
    if (create) {
        std::vector<std::string> specs;
        for (size_t c = 0; c < header.size(); ++c) {
            size_t longest = 1;
            for (const auto& row : rows) longest = std::max(longest, row[c].size());
            specs.push_back(header[c] + ":C:" + std::to_string(std::min<size_t>(longest, 65535)));
        }
        cmdCreate(s, table, specs, false, false);
    }
    zephdbf::Table t = s.open(table, true);
    std::vector<uint32_t> columns;
    for (const std::string& name : header) {
        int i = t.fieldIndex(name);
        if (i < 0) throw std::runtime_error("column " + name + ": no such field in " + table);
        columns.push_back(uint32_t(i));
    }
    // Every row is checked before anything is written.
    std::vector<std::vector<FieldValue>> values;
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<FieldValue> row;
        for (size_t c = 0; c < columns.size(); ++c) {
            const auto& f = t.fields()[columns[c]];
            try {
                row.push_back(parseFieldText(f, rows[r][c], t.codePage(), false));
            } catch (const ValueError& e) {
                throw std::runtime_error("row " + std::to_string(r + 1) + ", field " + f.name +
                                         ": " + e.what());
            }
        }
        values.push_back(std::move(row));
    }
    Progress progress("import", values.size(), s.globals().quiet);
    for (size_t r = 0; r < values.size(); ++r) {
        t.append();
        for (size_t c = 0; c < columns.size(); ++c) putFieldValue(t, columns[c], values[r][c]);
        progress.step(r + 1);
    }
    t.close();
    std::cout << values.size() << "\n";
    return 0;
}

}  // namespace zdbf
