// export and import.
//
// Import reads its source twice, one row at a time: a checking pass (every value against its
// field; nothing is written when one does not fit) and a writing pass, so that memory stays
// bounded whatever the file's size. Standard input is spooled to a temporary file for that.
// In exclusive use the writing pass is one change unit: when a write fails, the table and its
// memo file go back to what they were. In shared use each row lands whole or not at all, and
// the message says exactly which rows landed.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/commands.h"
#include "cli/csv.h"
#include "cli/export_output.h"
#include "cli/export_scan.h"
#include "cli/expression.h"
#include "cli/field_inference.h"
#include "cli/field_text.h"
#include "cli/json_record.h"
#include "cli/json_rows.h"
#include "cli/new_table_files.h"
#include "cli/progress.h"
#include "cli/record_spool.h"
#include "cli/row_encoder.h"

namespace zdbf {
namespace {

std::string systemReason() {
    return std::strerror(errno);
}

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The source of an import, read from the start once per pass.
class ImportSource {
  public:
    // JSON objects are read once, into a temporary file as CSV.
    ImportSource(const std::string& path, ImportFormat format)
        : name_(path == "-" ? "standard input" : path) {
        if (format != ImportFormat::kCsv) {
            std::ifstream file;
            if (path != "-") {
                file.open(path, std::ios::in | std::ios::binary);
                if (!file) throw std::runtime_error("cannot read " + path + ": " + systemReason());
            }
            std::istream& in = path == "-" ? std::cin : file;
            spool([&](std::ostream& out) {
                jsonObjectsAsCsv(in, format == ImportFormat::kJson, name_, out);
            });
            return;
        }
        if (path == "-") {
            spool([](std::ostream& out) {
                if (std::cin.peek() != EOF) out << std::cin.rdbuf();
            });
            return;
        }
        file_.open(path, std::ios::in | std::ios::binary);
        if (!file_) throw std::runtime_error("cannot read " + path + ": " + systemReason());
    }
    std::istream& fromStart() {
        file_.clear();
        file_.seekg(0);
        if (!file_) throw std::runtime_error("cannot read " + name_ + ": " + systemReason());
        return file_;
    }
    const std::string& name() const { return name_; }

  private:
    // What `fill` writes (standard input, or JSON as CSV) into a temporary file that is gone
    // as soon as it is closed.
    void spool(const std::function<void(std::ostream&)>& fill) {
        file_ = temporaryFile();
        fill(file_);
        file_.flush();
        if (std::cin.bad() || !file_)
            throw std::runtime_error("cannot keep " + name_ +
                                     " in a temporary file: " + systemReason());
    }

    std::string name_;
    std::fstream file_;
};

// Reads the data rows of a source after its header, skipping blank lines.
class Rows {
  public:
    Rows(std::istream& in, char delimiter, const std::string& source, size_t columns)
        : reader_(in, delimiter), source_(source), columns_(columns) {
        std::vector<std::string> header;
        reader_.next(header);
    }
    // The next row, numbered from 1; false at the end.
    bool next(std::vector<std::string>& row) {
        while (read(row)) {
            if (row.size() == 1 && row[0].empty()) continue;
            ++number_;
            if (row.size() != columns_) {
                throw std::runtime_error(source_ + ": row " + std::to_string(number_) + " (line " +
                                         std::to_string(reader_.line()) + ") has " +
                                         std::to_string(row.size()) + " values for " +
                                         std::to_string(columns_) + " columns");
            }
            return true;
        }
        return false;
    }
    size_t number() const { return number_; }

  private:
    bool read(std::vector<std::string>& row) {
        try {
            return reader_.next(row);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(source_ + ": " + e.what());
        }
    }
    CsvReader reader_;
    std::string source_;
    size_t columns_;
    size_t number_ = 0;
};

std::vector<std::string> readHeader(ImportSource& source, char delimiter) {
    CsvReader reader(source.fromStart(), delimiter);
    std::vector<std::string> header;
    try {
        if (!reader.next(header) || (header.size() == 1 && header[0].empty())) {
            throw std::runtime_error(source.name() + ": no header row");
        }
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(source.name() + ": " + e.what());
    }
    for (size_t i = 0; i < header.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (sameName(header[i], header[j])) {
                throw std::runtime_error(source.name() + ": the column " + header[i] +
                                         " is named twice (columns " + std::to_string(j + 1) +
                                         " and " + std::to_string(i + 1) + ")");
            }
        }
    }
    return header;
}

// The fields the columns fill, by the names export writes.
std::vector<uint32_t> fieldsOfColumns(const zephdbf::Table& t,
                                      const std::vector<std::string>& header,
                                      const std::string& source) {
    const std::vector<std::string> names = columnNames(t, nullptr);
    std::vector<uint32_t> columns;
    for (const std::string& column : header) {
        size_t i = 0;
        while (i < names.size() && !sameName(names[i], column)) ++i;
        if (i == names.size()) {
            throw std::runtime_error(source + ": column " + column + ": no such field in " +
                                     t.path());
        }
        columns.push_back(uint32_t(i));
    }
    return columns;
}

// The checking pass: every value against its field. When the encoder takes the table's
// records whole, each row is laid out as its record and kept in the spool. The number of rows.
size_t checkRows(ImportSource& source, const ImportOptions& o, const zephdbf::Table& t,
                 const std::vector<uint32_t>& columns, RowEncoder& encoder, RecordSpool& spool) {
    Rows rows(source.fromStart(), o.delimiter, source.name(), columns.size());
    std::string record = encoder.blank();
    const bool memoEnds = memoEndsTexts(t);
    for (std::vector<std::string> row; rows.next(row);) {
        for (size_t c = 0; c < columns.size(); ++c) {
            try {
                if (encoder.direct()) {
                    encoder.encode(c, row[c], record);
                } else {
                    parseFieldText(t.fields()[columns[c]], row[c], t.codePage(), o.truncate,
                                   memoEnds);
                }
            } catch (const ValueError& e) {
                throw std::runtime_error(source.name() + ": row " + std::to_string(rows.number()) +
                                         ", field " + t.fields()[columns[c]].name + ": " +
                                         e.what());
            }
        }
        if (encoder.direct()) spool.add(record);
    }
    return rows.number();
}

// For --create: the fields the values of the columns call for, named after the columns.
std::vector<std::string> inferredFieldsFor(ImportSource& source, char delimiter,
                                           const std::vector<std::string>& header) {
    FieldInference inference;
    Rows rows(source.fromStart(), delimiter, source.name(), header.size());
    for (std::vector<std::string> row; rows.next(row);) {
        for (size_t c = 0; c < row.size(); ++c) inference.see(c, row[c]);
    }
    return inference.fieldSpecs(fieldNamesFor(header));
}

}  // namespace

std::vector<std::string> columnNames(const zephdbf::Table& t, Session* s) {
    std::vector<std::string> names;
    for (const zephdbf::FieldDef& f : t.fields()) {
        auto taken = [&](const std::string& name) {
            for (const std::string& n : names)
                if (sameName(n, name)) return true;
            return false;
        };
        std::string name = f.name;
        for (int k = 2; taken(name) || (name != f.name && t.fieldIndex(name) >= 0); ++k)
            name = f.name + "_" + std::to_string(k);
        if (name != f.name && s != nullptr) {
            s->warn(t.path(),
                    "two fields are named " + f.name + "; the later one is written as " + name);
        }
        names.push_back(name);
    }
    return names;
}

int cmdExport(Session& s, const std::string& table, const std::string& format,
              const std::vector<std::string>& names, const std::string& forExpr, bool deleted,
              bool recno, const std::string& output) {
    if (format == "table" || format == "sqlite") {
        const ExportRequest request{table, names, forExpr, deleted, recno, output};
        return format == "table" ? exportAsTable(s, request) : exportAsSqlite(s, request);
    }
    if (format != "csv" && format != "json" && format != "jsonl") {
        throw UsageError("--format is csv, json, jsonl, table or sqlite");
    }
    zephdbf::Table t = s.open(table, false);
    std::vector<uint32_t> fields = selectFields(t, names);
    const std::vector<std::string> columns = columnNames(t, &s);
    std::unique_ptr<Expression> filter;
    try {
        if (!forExpr.empty()) filter = std::make_unique<Expression>(forExpr, t);
    } catch (const ExpressionError& e) {
        throw UsageError(e.what());
    }
    refuseOwnFile(output, t.path());
    ExportOutput target(output);
    std::ostream& out = target.stream();
    if (format == "csv") {
        std::vector<std::string> header;
        if (deleted) header.push_back("_deleted");
        if (recno) header.push_back("_recno");
        for (uint32_t i : fields) header.push_back(columns[i]);
        writeCsvRecord(out, header);
    }
    if (format == "json") out << "[";
    bool first = true;
    uint32_t total = t.count();
    Progress progress("export", total, s.globals().quiet);
    // Records go out through one large buffer: the stream sees a few big writes.
    constexpr size_t kOutputBuffer = 1 << 20;
    std::string buffer;
    buffer.reserve(kOutputBuffer + 4096);
    std::string scratch;
    // Each field's key as it starts a member: "NAME":
    std::vector<std::string> jsonKeys;
    for (uint32_t i : fields) {
        jsonKeys.emplace_back();
        appendJsonString(jsonKeys.back(), columns[i]);
        jsonKeys.back() += ':';
    }
    uint32_t r = 0;
    // The records there were when the export began, in order: no filter or hiding of deleted
    // records is set on the table, so that the visit meets each of them.
    t.forEach([&](zephdbf::RecordView& record) {
        if (++r > total) return false;
        progress.step(r);
        const bool isDeleted = record.deleted();
        if (isDeleted && !deleted) return true;
        if (filter && !filter->matches(t)) return true;
        if (format == "csv") {
            bool firstColumn = true;
            auto column = [&](std::string_view text) {
                if (!firstColumn) buffer += ',';
                firstColumn = false;
                appendCsvField(buffer, text);
            };
            if (deleted) column(isDeleted ? "true" : "false");
            if (recno) column(std::to_string(r));
            for (uint32_t i : fields) {
                onField(t, i, [&] { column(exportText(t, record, i, scratch).value_or("")); });
            }
            onRecord(t, [&] { buffer += "\r\n"; });
        } else {
            onRecord(t, [&] {
                if (format == "json") buffer += first ? "\n  " : ",\n  ";
                buffer += '{';
            });
            bool firstKey = true;
            auto member = [&](const std::string& keyAndValue) {
                if (!firstKey) buffer += ',';
                firstKey = false;
                buffer += keyAndValue;
            };
            if (deleted) member(std::string("\"_deleted\":") + (isDeleted ? "true" : "false"));
            if (recno) member("\"_recno\":" + std::to_string(r));
            for (size_t c = 0; c < fields.size(); ++c) {
                const uint32_t i = fields[c];
                onField(t, i, [&] {
                    member(jsonKeys[c]);
                    appendJsonValue(buffer, t.fields()[i], exportText(t, record, i, scratch));
                });
            }
            onRecord(t, [&] {
                buffer += '}';
                if (format == "jsonl") buffer += '\n';
            });
            first = false;
        }
        if (buffer.size() >= kOutputBuffer) {
            out.write(buffer.data(), std::streamsize(buffer.size()));
            buffer.clear();
        }
        return r < total && out.good();  // a failed write is reported below
    });
    out.write(buffer.data(), std::streamsize(buffer.size()));
    if (format == "json") out << (first ? "]\n" : "\n]\n");
    target.finish();
    return 0;
}

namespace {

// Appends the rows of the source to the table; `landed` counts those that reached it.
int appendRows(Session& s, const std::string& table, ImportSource& source,
               const std::vector<std::string>& header, const ImportOptions& o, size_t& landed) {
    zephdbf::Table t = s.open(table, true);
    std::vector<uint32_t> columns = fieldsOfColumns(t, header, source.name());
    std::optional<RowEncoder> encoder;
    encoder.emplace(t, columns, o.truncate);
    RecordSpool spool(t.info().recordLength);
    const size_t total = checkRows(source, o, t, columns, *encoder, spool);
    spool.rewind();

    Progress progress("import", total, s.globals().quiet);
    uint32_t firstRecord = 0, lastRecord = 0;
    auto writeRows = [&] {
        if (encoder->direct() && spool.usable() && !s.globals().shared && total > 0 &&
            total <= UINT32_MAX) {
            // The records go to the table a block at a time; the unit around makes it all or
            // nothing.
            firstRecord = t.appendRecords(uint32_t(total), [&](zephdbf::RecordWriter& w, uint32_t) {
                w.putRecord(spool.next());
                progress.step(++landed);
            });
            lastRecord = firstRecord + uint32_t(total) - 1;
            return;
        }
        if (encoder->direct() && spool.usable()) {
            for (size_t n = 0; n < total; ++n) {
                const std::string_view record = spool.next();
                lastRecord = t.appendRecord([&](zephdbf::Table& r) { r.putRecord(record); });
                if (firstRecord == 0) firstRecord = lastRecord;
                progress.step(++landed);
            }
            return;
        }
        // Without the spool the rows are read and laid out again.
        Rows rows(source.fromStart(), o.delimiter, source.name(), columns.size());
        std::string record = encoder->blank();
        const bool memoEnds = memoEndsTexts(t);
        for (std::vector<std::string> row; rows.next(row);) {
            lastRecord = t.appendRecord([&](zephdbf::Table& r) {
                if (encoder->direct()) {
                    for (size_t c = 0; c < columns.size(); ++c) encoder->encode(c, row[c], record);
                    r.putRecord(record);
                    return;
                }
                for (size_t c = 0; c < columns.size(); ++c) {
                    const auto& f = r.fields()[columns[c]];
                    putFieldValue(r, columns[c],
                                  parseFieldText(f, row[c], r.codePage(), o.truncate, memoEnds));
                }
            });
            if (firstRecord == 0) firstRecord = lastRecord;
            progress.step(++landed);
        }
    };
    try {
        if (s.globals().shared) {
            writeRows();
        } else {
            t.unit([&] {
                writeRows();
                t.flush();
            });
        }
    } catch (const std::exception& e) {
        std::string what = "import into " + table + " stopped at row " +
                           std::to_string(landed + 1) + " of " + source.name() + ": " + e.what();
        if (!s.globals().shared || landed == 0) {
            landed = 0;
            what += "; nothing was imported";
        } else {
            what += "; rows 1-" + std::to_string(landed) + " were appended as records " +
                    std::to_string(firstRecord) + "-" + std::to_string(lastRecord);
        }
        throw std::runtime_error(what);
    }
    t.close();
    std::cout << landed << " records appended\n";
    return 0;
}

}  // namespace

int cmdImport(Session& s, const std::string& table, const std::string& path,
              const ImportOptions& given) {
    ImportOptions o = given;
    if (o.format != ImportFormat::kCsv) o.delimiter = ',';  // the CSV the objects became
    refuseOwnFile(path, table);
    ImportSource source(path, o.format);
    std::vector<std::string> header = readHeader(source, o.delimiter);
    std::optional<NewTableFiles> made;
    if (o.create) {
        made.emplace(table);
        cmdCreate(s, table, inferredFieldsFor(source, o.delimiter, header), false, false);
        header = fieldNamesFor(header);  // the columns fill the fields made for them
    }
    size_t landed = 0;
    try {
        return appendRows(s, table, source, header, o, landed);
    } catch (...) {
        // Bad input, or a write that failed (a full disk), leaves no table the import made
        // behind; rows that landed in shared use stay, as the error says.
        if (made && landed == 0) made->removeMade();
        throw;
    }
}

}  // namespace zdbf
