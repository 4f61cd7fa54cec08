// Temporary files that hold sorted runs of records. A file has no name in the file system
// from the moment it is made, so it goes away when it is closed, also when the sort fails or
// the process dies.
#ifndef ZEPHDBF_HOST_SORT_RUN_FILE_H
#define ZEPHDBF_HOST_SORT_RUN_FILE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrt::sort {

// One sorted run: count records of the same length, one after another from offset.
struct Run {
    uint64_t offset = 0;
    uint64_t count = 0;
};

class RunFile {
  public:
    RunFile() = default;
    ~RunFile();
    RunFile(const RunFile&) = delete;
    RunFile& operator=(const RunFile&) = delete;

    // Makes the file in the folder of TMPDIR (else /tmp); false when that fails.
    bool create();
    bool isOpen() const { return fd_ >= 0; }
    // Appends n bytes at the end; false on a write failure (a full disk, say).
    bool append(const uint8_t* data, size_t n);
    // Reads exactly n bytes at offset; false when fewer can be read.
    bool readAt(uint64_t offset, uint8_t* data, size_t n) const;
    uint64_t size() const { return size_; }
    void close();

  private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Buffers records on their way into a run file and tells where each run starts and ends.
class RunWriter {
  public:
    RunWriter(RunFile& file, uint32_t recordLen, size_t bufferBytes);
    void beginRun();
    bool put(const uint8_t* record);
    // Writes what is buffered and closes the run; false when any write of the run failed.
    bool endRun(Run& run);

  private:
    bool flush();
    RunFile& file_;
    uint32_t recordLen_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    Run run_;
    bool failed_ = false;
};

}  // namespace zrt::sort

#endif
