#include "cli/csv.h"

#include <cstdint>
#include <stdexcept>

namespace zdbf {
namespace {

constexpr size_t kBlock = 1 << 18;

// The bytes that make export quote a field: a comma, a quote, a line end.
constexpr std::array<bool, 256> kQuoted = [] {
    std::array<bool, 256> is{};
    for (char c : {',', '"', '\r', '\n'}) is[uint8_t(c)] = true;
    return is;
}();

// Export asks this of every value, most of them short: one look-up a byte and no branch but
// the loop's.
bool needsQuotes(std::string_view field) {
    bool quoted = false;
    for (char c : field) quoted |= kQuoted[uint8_t(c)];
    return quoted;
}

}  // namespace

CsvReader::CsvReader(std::istream& in, char delimiter)
    : in_(in), delimiter_(delimiter), buffer_(kBlock) {
    for (char c : {delimiter, '"', '\r', '\n'}) stops_[uint8_t(c)] = true;
    if (peek() == 0xEF) {
        // A UTF-8 byte-order mark is no part of the first column's name.
        if (end_ - pos_ >= 3 && buffer_[pos_ + 1] == '\xBB' && buffer_[pos_ + 2] == '\xBF')
            pos_ += 3;
    }
}

bool CsvReader::fill() {
    if (in_.bad()) throw std::runtime_error("the input cannot be read");
    in_.read(buffer_.data(), std::streamsize(buffer_.size()));
    if (in_.bad()) throw std::runtime_error("the input cannot be read");
    pos_ = 0;
    end_ = size_t(in_.gcount());
    return end_ != 0;
}

bool CsvReader::next(std::vector<std::string>& fields) {
    int c = get();
    if (c < 0) return false;
    recordLine_ = line_;
    size_t count = 0;
    // The field being read: the next of the strings kept from the last record.
    auto field = [&]() -> std::string& {
        if (count == fields.size()) fields.emplace_back();
        return fields[count];
    };
    field().clear();
    bool quoted = false;
    bool wasQuoted = false;
    while (true) {
        if (c < 0) {
            if (quoted) {
                throw std::runtime_error("line " + std::to_string(recordLine_) +
                                         ": a quoted field is never closed");
            }
            break;
        }
        if (quoted) {
            if (c == '"') {
                if (peek() == '"') {
                    field() += '"';
                    get();
                } else {
                    quoted = false;
                }
            } else {
                if (c == '\n' || (c == '\r' && peek() != '\n')) ++line_;
                field() += char(c);
            }
        } else if (c == '"' && field().empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == delimiter_) {
            ++count;
            field().clear();
            wasQuoted = false;
        } else if (c == '\r' || c == '\n') {
            // CRLF, LF and a lone CR each end the record.
            if (c == '\r' && peek() == '\n') get();
            ++line_;
            break;
        } else {
            // The plain run from c (the byte before pos_) at once: most fields hold no quote
            // or line break.
            size_t run = pos_;
            while (run < end_ && !stops_[uint8_t(buffer_[run])]) ++run;
            field().append(buffer_.data() + pos_ - 1, run - pos_ + 1);
            pos_ = run;
        }
        c = get();
    }
    fields.resize(count + 1);
    return true;
}

void appendCsvField(std::string& out, std::string_view field) {
    if (!needsQuotes(field)) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void writeCsvRecord(std::ostream& out, const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        appendCsvField(line, fields[i]);
    }
    line += "\r\n";
    out << line;
}

}  // namespace zdbf
