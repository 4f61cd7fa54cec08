// The files of a table as check reads them and repair writes them. They are opened through the
// host's file service, so that a repair holds the table the way an exclusive open of the driver
// does: refused while another program has it open, and keeping others out until it is done.
#ifndef ZEPHDBF_CLI_CHECK_FILES_H
#define ZEPHDBF_CLI_CHECK_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "driver/error_codes.h"

namespace zdbf::check {

enum class Access {
    Read,  // read-only, beside other programs that use the table in shared mode
    Own,   // read and write, with nobody else in the file
};

class HostFile {
  public:
    // Opens the file; throws zephdbf::Error naming it, with the driver's codes of such an open
    // (openSubCode: DBF_SUB_OPEN_TABLE for a table, DBF_SUB_OPEN_MEMO for a memo file), when
    // it cannot be opened.
    HostFile(const std::string& path, Access access, uint32_t openSubCode = DBF_SUB_OPEN_TABLE);
    ~HostFile();
    HostFile(HostFile&& other) noexcept;
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;
    HostFile& operator=(HostFile&& other) noexcept;

    const std::string& path() const { return path_; }
    // The size at the open, kept current by write() and resize().
    uint64_t size() const { return size_; }
    // Reads n bytes at pos; false when the file holds fewer or the read fails.
    bool read(uint64_t pos, void* buf, size_t n) const;
    // Up to n bytes at pos: fewer at the end of the file.
    std::vector<uint8_t> read(uint64_t pos, size_t n) const;
    // Each throws std::runtime_error naming the file and the system's reason on failure.
    void write(uint64_t pos, const void* buf, size_t n);
    void resize(uint64_t size);
    void commit();

  private:
    [[noreturn]] void fail(const std::string& what) const;

    int32_t handle_ = -1;
    std::string path_;
    uint64_t size_ = 0;
};

// Reads a file front to back in large pieces and hands out runs of its bytes.
class ChunkReader {
  public:
    explicit ChunkReader(const HostFile& file, size_t chunk = size_t(1) << 20);
    // The n bytes at pos (n at most the chunk size), valid until the next call; null when the
    // file holds fewer. Throws when the file cannot be read.
    const uint8_t* at(uint64_t pos, size_t n);

  private:
    const HostFile& file_;
    size_t chunk_;
    uint64_t start_ = 0;
    std::vector<uint8_t> bytes_;
};

// Whether path names an existing file that is not a folder.
bool isFile(const std::string& path);

}  // namespace zdbf::check

#endif
