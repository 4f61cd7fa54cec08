// The read-ahead of an exclusive handle without a page cache (a memo file's): reads that go
// forward through the file, each starting inside or right after the one before, are served
// from one larger read kept in memory, so that reading the texts of a table in order asks
// the system once for many of them. No other program and no other handle may change the
// file meanwhile; the handle's own writes update the bytes kept, and a change of size drops
// them.
#ifndef ZEPHDBF_HOST_SERVICES_READ_AHEAD_H
#define ZEPHDBF_HOST_SERVICES_READ_AHEAD_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zrt {

class ReadAhead {
  public:
    // The bytes one read of the system brings in.
    static constexpr size_t kBytes = 64 * 1024;

    enum class Outcome {
        kServed,  // the bytes are in `into` (fewer than asked at the end of the file)
        kPassed,  // nothing kept holds them and the read does not go forward: read directly
        kFailed,  // the read of the system failed (errno set)
    };
    // Copies n bytes at pos into `into` when the bytes kept hold all of them, else brings in
    // kBytes from pos when the read goes forward from the one before and is shorter.
    Outcome read(int fd, uint64_t pos, void* into, size_t n, size_t* got);
    // The handle wrote n bytes at pos.
    void noteWrite(uint64_t pos, const void* bytes, size_t n);
    // The file changed its size: nothing kept is trusted any more.
    void drop();

  private:
    bool holds(uint64_t pos, size_t n) const { return pos >= pos_ && pos + n <= pos_ + length_; }

    std::unique_ptr<uint8_t[]> bytes_;
    uint64_t pos_ = 0;               // where the bytes kept start in the file
    size_t length_ = 0;              // how many are kept (fewer than kBytes at the end of the file)
    uint64_t lastPos_ = UINT64_MAX;  // the read before: where it started and ended
    uint64_t lastEnd_ = 0;
};

}  // namespace zrt

#endif
