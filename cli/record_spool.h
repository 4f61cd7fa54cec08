// Records laid out by import's checking pass, kept in a temporary file for its writing pass:
// no value is parsed twice, and memory stays bounded whatever the number of rows.
#ifndef ZEPHDBF_CLI_RECORD_SPOOL_H
#define ZEPHDBF_CLI_RECORD_SPOOL_H

#include <fstream>
#include <string>
#include <string_view>

namespace zdbf {

// A new temporary file in $TMPDIR (else /tmp), open for reading and writing, whose name is
// gone at once: the file goes with the stream. Throws std::runtime_error naming the folder.
std::fstream temporaryFile();

class RecordSpool {
  public:
    explicit RecordSpool(size_t recordLength) : length_(recordLength) {}

    // Whether the spool holds every record added so far. A spool that could not make or
    // write its file gives up (and drops what it held); the caller then lays the records out
    // again from their source.
    bool usable() const { return usable_; }
    void add(std::string_view record);

    // Reading the records back from the first, in the order added: a view of the next one,
    // valid until the next call. Throws std::runtime_error when the file cannot be read.
    void rewind();
    std::string_view next();

  private:
    void giveUp();

    size_t length_;
    bool usable_ = true;
    std::fstream file_;
    std::string buffer_;  // records to write, or records read and not handed out yet
    size_t pos_ = 0;      // the next record in buffer_ while reading
};

}  // namespace zdbf

#endif
