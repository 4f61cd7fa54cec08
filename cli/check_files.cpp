/*
 * Owns a host file handle and turns failed host calls into exceptions that name the file. Opening
 * picks the sharing mode and measures the size; the vector read clamps to that stored size, and
 * writes and resizes keep it current, so later reads can reach bytes just written. A one-buffer
 * window on top of it serves scans that mostly move forward through a file.
 */
#include "cli/check_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "driver/host_services.h"
#include "zephdbf/zephdbf.hpp"

namespace zdbf::check {
namespace {

// The host moves at most 4 GiB - 1 bytes in one call.
constexpr size_t kMaxTransfer = size_t(1) << 30;

}  // namespace

HostFile::HostFile(const std::string& path, Access access, uint32_t openSubCode) : path_(path) {
    const uint32_t mode =
        access == Access::Own ? DBF_O_READWRITE | DBF_O_EXCLUSIVE : uint32_t(DBF_O_SHARED);
    DBFERROR error{};
    const char* fullName = nullptr;
    handle_ = zrtFileOpen(path.c_str(), "", mode, &error, &fullName);
    if (handle_ < 0) {
        const std::string name = fullName != nullptr ? fullName : path;
        // The host's share lock answers EBUSY while another program holds the file.
        const std::string why = error.uiOsCode == EBUSY ? "in use by another program"
                                                        : std::strerror(int(error.uiOsCode));
        throw zephdbf::Error("cannot open " + name + ": " + why + " (" +
                                 std::to_string(openSubCode) + "/" +
                                 std::to_string(error.uiGenCode) + ")",
                             openSubCode, error.uiGenCode, error.uiOsCode, name, "check");
    }
    const uint64_t end = zrtFileSeek(handle_, 0, 2);
    if (end == UINT64_MAX) {
        // The destructor does not run for an object whose constructor throws, so the handle has to
        // be closed here or it would leak.
        zrtFileClose(handle_);
        handle_ = -1;
        throw std::runtime_error("cannot read the size of " + path + ": " +
                                 std::strerror(int(zrtFileLastError())));
    }
    size_ = end;
}

HostFile::~HostFile() {
    if (handle_ >= 0) zrtFileClose(handle_);
}

HostFile::HostFile(HostFile&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), size_(other.size_) {
    // The moved-from object keeps -1, which its destructor skips; otherwise both objects would
    // close the same handle.
    other.handle_ = -1;
}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) zrtFileClose(handle_);
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
        size_ = other.size_;
    }
    return *this;
}

bool HostFile::read(uint64_t pos, void* buf, size_t n) const {
    auto* bytes = static_cast<uint8_t*>(buf);
    // Large requests go out in pieces of at most 1 GiB. A short piece ends the read with false,
    // and the buffer may then be partly filled.
    while (n > 0) {
        const uint32_t want = uint32_t(std::min(n, kMaxTransfer));
        if (zrtFileReadAt(handle_, pos, bytes, want) != want) return false;
        pos += want, bytes += want, n -= want;
    }
    return true;
}

std::vector<uint8_t> HostFile::read(uint64_t pos, size_t n) const {
    // A position at or past the end gives 0 instead of an unsigned wrap, so the result is empty.
    // With a size of 10, asking for 4 bytes at 8 returns 2.
    const uint64_t available = pos < size_ ? size_ - pos : 0;
    std::vector<uint8_t> bytes(size_t(std::min<uint64_t>(n, available)));
    if (!read(pos, bytes.data(), bytes.size())) fail("cannot read");
    return bytes;
}

void HostFile::write(uint64_t pos, const void* buf, size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(buf);
    // When a later piece fails, the pieces before it are already in the file, and size_ is not
    // updated because fail() throws first.
    for (size_t done = 0; done < n;) {
        const uint32_t want = uint32_t(std::min(n - done, kMaxTransfer));
        if (zrtFileWriteAt(handle_, pos + done, bytes + done, want) != want) fail("cannot write");
        done += want;
    }
    size_ = std::max(size_, pos + n);
}

void HostFile::resize(uint64_t size) {
    if (zrtFileSetSize(handle_, size) != 0) fail("cannot set the size of");
    size_ = size;
}

void HostFile::commit() {
    if (zrtFileCommit(handle_) != 0) fail("cannot flush");
}

void HostFile::fail(const std::string& what) const {
    // A code of 0 means the system saw no error, so the transfer was short because the file had no
    // more bytes.
    const int e = int(zrtFileLastError());
    throw std::runtime_error(what + " " + path_ + ": " +
                             (e != 0 ? std::strerror(e) : "the file ends early"));
}

ChunkReader::ChunkReader(const HostFile& file, size_t chunk) : file_(file), chunk_(chunk) {}

const uint8_t* ChunkReader::at(uint64_t pos, size_t n) {
    if (pos + n > file_.size() || n > chunk_) return nullptr;
    // The window restarts at pos when the run is not wholly inside it, also after a step
    // backwards. With a chunk of 1048576 and 1000-byte runs read from 0, the run at 1048000 would
    // end at 1049000, so the buffer is refilled from 1048000. Refilling is what invalidates
    // pointers handed out before.
    if (pos < start_ || pos + n > start_ + bytes_.size()) {
        start_ = pos;
        bytes_ = file_.read(pos, chunk_);
    }
    return bytes_.data() + (pos - start_);
}

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace zdbf::check
