/*
 * Keeps fixed-length records in a temporary file between two passes, with one buffer serving both
 * directions. add() gathers records and writes them in blocks, rewind() must come between the last
 * add() and the first next(), and next() refills the buffer from the file. A failed write ends in
 * giveUp(), after which add() does nothing, while a failed read throws.
 */
#include "cli/record_spool.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zdbf {
namespace {

// Records go to and come from the file in blocks of about this size.
constexpr size_t kBlock = 1 << 20;

}  // namespace

std::fstream temporaryFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/zdbf-import-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        throw std::runtime_error("cannot make a temporary file in " + path + ": " +
                                 std::strerror(errno));
    }
    ::close(fd);
    // The stream opens the file by name, so the unlink has to follow it; it precedes the check so
    // that a failed open leaves no name behind either.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    ::unlink(path.c_str());
    if (!file) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    return file;
}

void RecordSpool::giveUp() {
    usable_ = false;
    // The file has no name any more, so closing the stream gives its disk space back.
    file_ = std::fstream();
    buffer_ = std::string();
}

void RecordSpool::add(std::string_view record) {
    if (!usable_) return;
    if (!file_.is_open()) {
        try {
            file_ = temporaryFile();
        } catch (const std::runtime_error&) {
            giveUp();
            return;
        }
        // The buffer is written out once it reaches kBlock, so it peaks at kBlock - 1 bytes plus
        // one record and need not grow again.
        buffer_.reserve(kBlock + length_);
    }
    buffer_ += record;
    if (buffer_.size() < kBlock) return;
    if (!file_.write(buffer_.data(), std::streamsize(buffer_.size()))) return giveUp();
    buffer_.clear();
}

void RecordSpool::rewind() {
    if (!usable_ || !file_.is_open()) {
        pos_ = 0;  // nothing written out: whatever there is stays in the buffer
        return;
    }
    if (!buffer_.empty() && !file_.write(buffer_.data(), std::streamsize(buffer_.size())))
        return giveUp();
    if (!file_.flush()) return giveUp();
    file_.seekg(0);
    buffer_.clear();
    pos_ = 0;
}

std::string_view RecordSpool::next() {
    if (pos_ + length_ > buffer_.size() && file_.is_open()) {
        buffer_.erase(0, pos_);
        pos_ = 0;
        const size_t kept = buffer_.size();
        // Asks for a whole number of records: at 100 bytes each, 1048576 % 100 = 76, so 1048500
        // bytes.
        buffer_.resize(kept + kBlock - kBlock % length_);
        file_.read(buffer_.data() + kept, std::streamsize(buffer_.size() - kept));
        // A short read at the end of the file sets failbit but not badbit, so it does not throw;
        // gcount() then trims the buffer to what arrived.
        if (file_.bad())
            throw std::runtime_error(std::string("cannot read the checked rows back: ") +
                                     std::strerror(errno));
        buffer_.resize(kept + size_t(file_.gcount()));
    }
    // Less than one record left is the end, which an empty view tells the caller.
    if (pos_ + length_ > buffer_.size()) return {};
    const std::string_view record(buffer_.data() + pos_, length_);
    pos_ += length_;
    return record;
}

}  // namespace zdbf
