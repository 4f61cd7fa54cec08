#include "cli/csv.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace zdbf {
namespace {

constexpr size_t kBlock = 1 << 18;

// Eight bytes at a time: the high bit of each byte of the word that is zero. The lowest bit
// set is exact; bytes above a zero byte may be marked falsely.
constexpr uint64_t zeroBytes(uint64_t w) {
    return (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
}
constexpr uint64_t everyByte(char c) {
    return 0x0101010101010101ull * uint8_t(c);
}
// The bytes of the word that are one of the four.
constexpr uint64_t anyOf(uint64_t w, char a, char b, char c, char d) {
    return zeroBytes(w ^ everyByte(a)) | zeroBytes(w ^ everyByte(b)) | zeroBytes(w ^ everyByte(c)) |
           zeroBytes(w ^ everyByte(d));
}

// The length of the run of bytes at p that holds none of the four (at most n).
size_t runWithout(const char* p, size_t n, char a, char b, char c, char d) {
    size_t at = 0;
    for (; at + 8 <= n; at += 8) {
        uint64_t w;
        std::memcpy(&w, p + at, 8);
        if (const uint64_t found = anyOf(w, a, b, c, d))
            return at + size_t(__builtin_ctzll(found)) / 8;
    }
    while (at < n && p[at] != a && p[at] != b && p[at] != c && p[at] != d) ++at;
    return at;
}

// Whether a field holds a comma, quote or line end: export asks this of every value.
bool needsQuotes(std::string_view field) {
    return runWithout(field.data(), field.size(), ',', '"', '\r', '\n') != field.size();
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
            const size_t run =
                runWithout(buffer_.data() + pos_, end_ - pos_, delimiter_, '\r', '\n', '"');
            f.append(buffer_.data() + pos_, run);
            pos_ += run;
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
