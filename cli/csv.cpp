#include "cli/csv.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace zdbf {
namespace {

constexpr size_t kBlock = 1 << 18;

// Whether any byte of the word is zero (exact: no false alarms).
constexpr bool anyZeroByte(uint64_t w) {
    return ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0;
}
constexpr uint64_t everyByte(char c) {
    return 0x0101010101010101ull * uint8_t(c);
}

// Whether a field holds a comma, quote or line end, eight bytes at a time: export asks this
// of every value it writes.
bool needsQuotes(std::string_view field) {
    const char* p = field.data();
    size_t n = field.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (anyZeroByte(w ^ everyByte(',')) || anyZeroByte(w ^ everyByte('"')) ||
            anyZeroByte(w ^ everyByte('\r')) || anyZeroByte(w ^ everyByte('\n')))
            return true;
    }
    bool special = false;
    for (; n > 0; ++p, --n) special |= *p == ',' || *p == '"' || *p == '\r' || *p == '\n';
    return special;
}

}  // namespace

CsvReader::CsvReader(std::istream& in, char delimiter)
    : in_(in), delimiter_(delimiter), buffer_(kBlock) {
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
            // The rest of a plain run at once: most fields hold no quote or line break.
            std::string& f = field();
            f += char(c);
            size_t run = pos_;
            while (run < end_) {
                const char b = buffer_[run];
                if (b == delimiter_ || b == '\r' || b == '\n' || b == '"') break;
                ++run;
            }
            f.append(buffer_.data() + pos_, run - pos_);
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
