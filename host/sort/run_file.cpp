/*
 * Stores sorted runs one after another in a nameless temporary file and reads them back by offset.
 * RunWriter collects whole records in a buffer and appends them when it is full or the run ends.
 * Each run goes through beginRun, put for its records and endRun, which yields its offset and
 * count.
 */
#include "host/sort/run_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zrt::sort {

namespace {

std::string tempFolder() {
    const char* dir = std::getenv("TMPDIR");
    return (dir && *dir) ? std::string(dir) : std::string("/tmp");
}

}  // namespace

RunFile::~RunFile() {
    close();
}

bool RunFile::create() {
    close();
    const std::string dir = tempFolder();
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        // File systems without unnamed files: make a named one and take its name away at once.
        std::string name = dir + "/zephsort-XXXXXX";
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0) ::unlink(name.c_str());
    }
    size_ = 0;
    return fd_ >= 0;
}

bool RunFile::append(const uint8_t* data, size_t n) {
    while (n > 0) {
        // Writes at size_, not at a file position, and a partial write moves size_ on, so the next
        // round continues where it stopped.
        const ssize_t w = ::pwrite(fd_, data, n, off_t(size_));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= size_t(w);
        size_ += uint64_t(w);
    }
    return true;
}

bool RunFile::readAt(uint64_t offset, uint8_t* data, size_t n) const {
    while (n > 0) {
        const ssize_t r = ::pread(fd_, data, n, off_t(offset));
        if (r < 0 && errno == EINTR) continue;
        // Zero means the file ended before n bytes were read, which counts as failure.
        if (r <= 0) return false;
        data += r;
        n -= size_t(r);
        offset += uint64_t(r);
    }
    return true;
}

void RunFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

RunWriter::RunWriter(RunFile& file, uint32_t recordLen, size_t bufferBytes)
    : file_(file), recordLen_(recordLen) {
    // Whole records only, at least one: 1000 bytes with records of 300 give a buffer of 900.
    const size_t records = bufferBytes / recordLen > 0 ? bufferBytes / recordLen : 1;
    buffer_.resize(records * recordLen);
}

void RunWriter::beginRun() {
    // Bytes still in the buffer will land before this run, so they count towards its offset.
    run_ = Run{file_.size() + used_, 0};
}

bool RunWriter::put(const uint8_t* record) {
    if (used_ + recordLen_ > buffer_.size() && !flush()) return false;
    std::memcpy(buffer_.data() + used_, record, recordLen_);
    used_ += recordLen_;
    ++run_.count;
    return true;
}

bool RunWriter::flush() {
    // failed_ is never reset: after one failed write, every later flush and endRun of this writer
    // reports failure.
    if (used_ > 0 && !file_.append(buffer_.data(), used_)) failed_ = true;
    used_ = 0;
    return !failed_;
}

bool RunWriter::endRun(Run& run) {
    flush();
    run = run_;
    return !failed_;
}

}  // namespace zrt::sort
