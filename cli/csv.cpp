#include "cli/csv.h"

#include <stdexcept>

namespace zdbf {

bool CsvReader::next(std::vector<std::string>& fields) {
    fields.clear();
    int c = in_.get();
    if (c == EOF) return false;
    recordLine_ = line_;
    std::string field;
    bool quoted = false;
    bool wasQuoted = false;
    while (true) {
        if (c == EOF) {
            if (quoted) {
                throw std::runtime_error("line " + std::to_string(recordLine_) +
                                         ": a quoted field is never closed");
            }
            fields.push_back(field);
            return true;
        }
        if (quoted) {
            if (c == '"') {
                if (in_.peek() == '"') {
                    field += '"';
                    in_.get();
                } else {
                    quoted = false;
                }
            } else {
                if (c == '\n') ++line_;
                field += char(c);
            }
        } else if (c == '"' && field.empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
            wasQuoted = false;
        } else if (c == '\r' && in_.peek() == '\n') {
            // CRLF ends the record like LF.
        } else if (c == '\n') {
            ++line_;
            fields.push_back(field);
            return true;
        } else {
            field += char(c);
        }
        c = in_.get();
    }
}

void writeCsvRecord(std::ostream& out, const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out << ',';
        const std::string& f = fields[i];
        if (f.find_first_of(",\"\r\n") == std::string::npos) {
            out << f;
            continue;
        }
        out << '"';
        for (char c : f) {
            if (c == '"') out << '"';
            out << c;
        }
        out << '"';
    }
    out << "\r\n";
}

}  // namespace zdbf
