/*
 * Turns JSON into CSV in one pass over the input: parser events gather the values of one object,
 * the object's end stores them as a CSV row in a temporary file, and once the input is used up the
 * header is written from the collected keys and the stored rows are copied after it. Columns are
 * numbered by first appearance, so a row stored early can be shorter than the header and is padded
 * on copying. Bad JSON is reported by exceptions thrown from the parser's callbacks, before
 * anything reaches the output.
 */
#include "cli/json_rows.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "cli/csv.h"

namespace zdbf {
namespace {

using Json = nlohmann::json;

// Folds A to Z only, whatever the locale, so the bytes of UTF-8 keys stay intact.
std::string lowerCase(std::string text) {
    for (char& c : text) c = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return text;
}

// The rows as they are read, before every key is known: each as its count of values and its
// CSV text, in a temporary file that is gone when it is closed.
class PendingRows {
  public:
    PendingRows() : file_(std::tmpfile(), &std::fclose) {
        if (!file_)
            throw std::runtime_error(std::string("cannot make a temporary file: ") +
                                     std::strerror(errno));
    }
    // Each record is the count of values, the byte length and then the text. The length is needed
    // because a quoted value may itself hold line ends.
    void add(uint32_t values, const std::string& csv) {
        const uint32_t size = uint32_t(csv.size());
        if (std::fwrite(&values, 4, 1, file_.get()) != 1 ||
            std::fwrite(&size, 4, 1, file_.get()) != 1 ||
            std::fwrite(csv.data(), 1, csv.size(), file_.get()) != csv.size())
            throw std::runtime_error(std::string("cannot write a temporary file: ") +
                                     std::strerror(errno));
    }
    // Writes each row to `out`, with empty values up to `columns`.
    void copyTo(std::ostream& out, uint32_t columns) {
        // Besides going back to the start, this is the repositioning that C requires between
        // writing a stream and reading it.
        std::rewind(file_.get());
        std::string csv;
        // `columns` must be no less than any stored count. Three values hold two commas, so with
        // five columns two more are added to make four.
        for (uint32_t values = 0, size = 0; std::fread(&values, 4, 1, file_.get()) == 1;) {
            csv.resize(std::fread(&size, 4, 1, file_.get()) == 1 ? size : 0);
            if (std::fread(csv.data(), 1, csv.size(), file_.get()) != csv.size())
                throw std::runtime_error(std::string("cannot read a temporary file: ") +
                                         std::strerror(errno));
            // A row of no values is all empty ones: a comma less than there are columns.
            out << csv << std::string(columns - values - (values == 0 ? 1 : 0), ',') << "\r\n";
        }
    }

  private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
};

// Reads the objects through the parser's events: the text of numbers comes as written.
class RowReader : public nlohmann::json_sax<Json> {
  public:
    RowReader(bool oneArray, const std::string& source, PendingRows& rows)
        : rowDepth_(oneArray ? 1 : 0), source_(source), rows_(rows) {}

    const std::vector<std::string>& keys() const { return keys_; }
    // The row of the next line (jsonl): each line holds one object.
    void startLine(size_t line) { line_ = line; }

    bool null() override { return value(""); }
    bool boolean(bool v) override { return value(v ? "true" : "false"); }
    bool number_integer(number_integer_t v) override { return value(std::to_string(v)); }
    bool number_unsigned(number_unsigned_t v) override { return value(std::to_string(v)); }
    // Integers too large for 64 bits also arrive here, so their digits survive too, and 1.10 stays
    // 1.10.
    bool number_float(number_float_t, const string_t& text) override { return value(text); }
    bool string(string_t& v) override { return value(v); }
    bool binary(binary_t&) override { return value(""); }
    bool start_object(std::size_t) override {
        if (depth_ < rowDepth_) {
            throw std::runtime_error(source_ + ": json is one array of objects, not an object");
        } else if (depth_ == rowDepth_) {
            values_.clear();
            given_.clear();
        } else if (depth_ > rowDepth_) {
            nested();
        }
        ++depth_;
        return true;
    }
    // Finds or adds the key's column and leaves it in key_ for the value event that follows. The
    // first spelling names the column: "Name" and later "NAME" share it, but both in one object
    // are an error.
    bool key(string_t& k) override {
        const std::string folded = lowerCase(k);
        size_t i = 0;
        while (i < folded_.size() && folded_[i] != folded) ++i;
        if (i == folded_.size()) {
            keys_.push_back(k);
            folded_.push_back(folded);
        }
        if (std::find(given_.begin(), given_.end(), i) != given_.end())
            fail("field " + k + " is given twice");
        given_.push_back(i);
        key_ = i;
        return true;
    }
    bool end_object() override {
        // The row ends at the highest column this object set: with columns a and b known, {"b":1}
        // is stored as two values, the first empty. An object without keys is stored with a count
        // of 0.
        if (--depth_ == rowDepth_) {
            std::string csv;
            for (size_t i = 0; i < values_.size(); ++i) {
                if (i != 0) csv += ',';
                appendCsvField(csv, values_[i]);
            }
            rows_.add(uint32_t(values_.size()), csv);
            ++row_;
        }
        return true;
    }
    bool start_array(std::size_t) override {
        // Only the outermost array of the one-array form is let in. Inside a row an array is a
        // nested value; elsewhere, as in [[1]], it stands where an object should be.
        if (depth_ != 0 || rowDepth_ == 0) {
            if (depth_ > rowDepth_) nested();
            notAnObject();
        }
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) override {
        // Drops the library's bracketed exception name and number from the front of the message.
        std::string what = e.what();
        const size_t colon = what.find("] ");
        if (colon != std::string::npos) what = what.substr(colon + 2);
        (void)position;  // the message says where
        throw std::runtime_error(source_ + ": " + where() + what);
    }

  private:
    bool value(const std::string& text) {
        if (depth_ <= rowDepth_) notAnObject();
        if (depth_ > rowDepth_ + 1) return true;  // reported at the start of the nesting
        // Columns skipped by this object are filled with empty texts.
        if (values_.size() <= key_) values_.resize(key_ + 1);
        values_[key_] = text;
        return true;
    }
    std::string where() const {
        std::string at = line_ != 0 ? "line " + std::to_string(line_) + ": " : "";
        return at;
    }
    [[noreturn]] void fail(const std::string& why) const {
        throw std::runtime_error(source_ + ": " + where() + "row " + std::to_string(row_ + 1) +
                                 ", " + why);
    }
    // Call only inside a row, where a key has already set key_.
    [[noreturn]] void nested() const {
        fail("field " + keys_[key_] + ": a nested object or array is not a field's value");
    }
    [[noreturn]] void notAnObject() const {
        throw std::runtime_error(source_ + ": " + where() + "row " + std::to_string(row_ + 1) +
                                 " is not an object" +
                                 (rowDepth_ == 1 ? " (json is one array of objects)" : ""));
    }

    // The depth at which an object is a row: 0 for one object a line, 1 inside the array. The
    // values of a row arrive one level deeper.
    const size_t rowDepth_;
    const std::string& source_;
    PendingRows& rows_;
    size_t depth_ = 0;
    size_t row_ = 0;
    // 0 means that the input has no line numbers to report.
    size_t line_ = 0;
    size_t key_ = 0;
    std::vector<std::string> keys_, folded_;
    std::vector<std::string> values_;
    std::vector<size_t> given_;
};

}  // namespace

void jsonObjectsAsCsv(std::istream& in, bool oneArray, const std::string& source,
                      std::ostream& out) {
    PendingRows rows;
    // One reader serves all lines, so that columns and row numbers carry on from line to line.
    RowReader reader(oneArray, source, rows);
    if (oneArray) {
        Json::sax_parse(in, &reader);
    } else {
        std::string line;
        for (size_t number = 1; std::getline(in, line); ++number) {
            // Blank lines, including a lone carriage return, are skipped but still counted, so
            // messages give the true line number.
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            reader.startLine(number);
            Json::sax_parse(line, &reader);
        }
    }
    // A read error also ends the getline loop, and without this check the rows read so far would
    // pass for the whole input.
    if (in.bad()) throw std::runtime_error("cannot read " + source + ": " + std::strerror(errno));
    if (reader.keys().empty()) throw std::runtime_error(source + ": no rows with fields");
    std::string header;
    for (size_t i = 0; i < reader.keys().size(); ++i) {
        if (i != 0) header += ',';
        appendCsvField(header, reader.keys()[i]);
    }
    out << header << "\r\n";
    rows.copyTo(out, uint32_t(reader.keys().size()));
}

}  // namespace zdbf
