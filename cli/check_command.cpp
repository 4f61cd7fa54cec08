// check: the table's bytes against the format, and --repair for what can be mended without
// guessing (the record count from the file size, the end-of-file byte, the memo file's next
// free block).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <vector>

#include "cli/commands.h"
#include "driver/host_services.h"

namespace zdbf {
namespace {

uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// The memo file beside a table: its name without extension plus .dbt in either case.
std::string memoPath(const std::string& table) {
    size_t dot = table.find_last_of('.');
    size_t slash = table.find_last_of('/');
    std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                           ? table.substr(0, dot)
                           : table;
    bool upper =
        dot != std::string::npos && dot + 1 < table.size() && std::isupper(uint8_t(table[dot + 1]));
    struct stat st;
    for (const char* ext : upper ? std::vector<const char*>{".DBT", ".dbt"}
                                 : std::vector<const char*>{".dbt", ".DBT"}) {
        if (::stat((base + ext).c_str(), &st) == 0) return base + ext;
    }
    return {};
}

// The object count of the store beside the table, or -1 when it cannot be read.
int64_t objectCount(const std::string& table) {
    if (table.size() < 3) return -1;
    std::string store = table.substr(0, table.size() - 3) + "DFL";
    std::u16string wide(store.begin(), store.end());
    HostStorage* root = nullptr;
    if (StgOpenStorage(wide.c_str(), nullptr, STGM_TRANSACTED | STGM_SHARE_DENY_NONE, nullptr, 0,
                       &root) != 0) {
        return -1;
    }
    int64_t count = -1;
    HostStream* stream = nullptr;
    if (IStorage_OpenStream(root, u"Number of Substorages", STGM_SHARE_EXCLUSIVE, &stream) == 0) {
        uint8_t bytes[4];
        uint32_t n = 0;
        if (IStream_Read(stream, bytes, 4, &n) == 0 && n == 4) count = le32(bytes);
        IStream_Release(stream);
    }
    IStorage_Release(root);
    return count;
}

uint32_t blockNumber(const uint8_t* field, uint32_t len) {
    uint32_t i = 0, n = 0;
    while (i < len && field[i] == ' ') ++i;
    for (; i < len && field[i] >= '0' && field[i] <= '9'; ++i) n = n * 10 + (field[i] - '0');
    return n;
}

struct Field {
    char type;
    uint32_t len, offset;
};

}  // namespace

int cmdCheck(Session& s, const std::string& table, bool repair) {
    if (repair && s.globals().shared) throw UsageError("--repair needs the table for itself");
    int fd = ::open(table.c_str(), repair ? O_RDWR : O_RDONLY);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + table + ": " + std::strerror(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    ::fstat(fd, &st);
    uint64_t size = uint64_t(st.st_size);
    std::vector<std::string> problems;
    auto problem = [&](const std::string& p) {
        problems.push_back(p);
        std::cout << table << ": " << p << "\n";
    };
    uint8_t h[32];
    if (size < 32 || ::pread(fd, h, 32, 0) != 32) {
        problem("shorter than a header (" + std::to_string(size) + " bytes)");
        return 1;
    }
    uint32_t count = le32(h + 4), headerLen = le16(h + 8), recordLen = le16(h + 10);
    if (h[14] == 0x01) {
        problem(
            "the table is marked as in the middle of a change (header byte 14): a pack cut "
            "short leaves records it had moved down standing twice, at their new and their "
            "old place; nothing is lost, but the copies must be removed by hand");
    }
    if (headerLen < 33 || headerLen > size) {
        problem("header length " + std::to_string(headerLen) + " is impossible");
        return 1;
    }
    std::vector<uint8_t> desc(headerLen);
    if (::pread(fd, desc.data(), headerLen, 0) != ssize_t(headerLen)) {
        problem("the header cannot be read");
        return 1;
    }
    std::vector<Field> fields;
    uint32_t widths = 1;
    for (uint32_t at = 32; at + 32 <= headerLen && desc[at] != 0x0D; at += 32) {
        const uint8_t* d = &desc[at];
        std::string name(reinterpret_cast<const char*>(d),
                         strnlen(reinterpret_cast<const char*>(d), 11));
        char type = char(d[11]);
        uint32_t len = type == 'C' ? le16(d + 16) : d[16];
        if (type == 'D') len = 8;
        if (type == 'L') len = 1;
        if (type == 'M' || type == 'O') len = 10;
        if (std::strchr("CNFDLMO", type) == nullptr || type == 0) {
            problem("field " + name + " has the unknown type '" + std::string(1, type) + "'");
        }
        if (len == 0) problem("field " + name + " has length 0");
        fields.push_back({type, len, widths});
        widths += len;
    }
    if (fields.empty()) problem("no field descriptors");
    if (recordLen != widths) {
        problem("record length " + std::to_string(recordLen) + " is not 1 + the widths (" +
                std::to_string(widths) + ")");
    }
    if (recordLen == 0) return 1;
    uint64_t held = (size - headerLen) / recordLen;
    // A record begins with its deletion byte, a space or "*". Whole records of zero bytes at
    // the end were never written: a crash between writing the last page of records and
    // cutting the file after them leaves the rest of that page as zeros.
    uint64_t unwritten = 0;
    for (uint8_t flag = 0; held > 0; --held, ++unwritten) {
        if (::pread(fd, &flag, 1, off_t(headerLen + (held - 1) * recordLen)) != 1 || flag != 0) {
            break;
        }
    }
    if (unwritten > 0) {
        problem(std::to_string(unwritten) +
                " records' worth of never-written zero bytes after "
                "the last record");
    }
    bool countWrong = held != count;
    if (countWrong) {
        problem("the header counts " + std::to_string(count) + " records, the file holds " +
                std::to_string(held));
    }
    uint64_t end = headerLen + held * recordLen;
    uint8_t eof = 0;
    bool eofWrong = !(size == end + 1 && ::pread(fd, &eof, 1, end) == 1 && eof == 0x1A);
    if (eofWrong && unwritten == 0) {
        problem(size > end + 1 ? std::to_string(size - end) + " bytes after the last record"
                               : "the end-of-file byte is missing");
    }
    // Memo block numbers and object numbers.
    bool hasMemo = (h[0] & 0x80) != 0;
    std::string memo = hasMemo ? memoPath(table) : "";
    uint64_t memoSize = 0;
    uint32_t nextFree = 0;
    int memoFd = -1;
    if (hasMemo && memo.empty()) problem("the memo file is missing");
    if (!memo.empty()) {
        memoFd = ::open(memo.c_str(), repair ? O_RDWR : O_RDONLY);
        struct stat ms;
        uint8_t m[4];
        if (memoFd < 0 || ::fstat(memoFd, &ms) != 0 || ::pread(memoFd, m, 4, 0) != 4) {
            problem("the memo file " + memo + " cannot be read");
        } else {
            memoSize = uint64_t(ms.st_size);
            nextFree = le32(m);
            if (uint64_t(nextFree) * 512 < memoSize) {
                problem("the memo file's next free block " + std::to_string(nextFree) +
                        " lies before its end");
            }
        }
    }
    bool hasObjects = false;
    for (const Field& f : fields) hasObjects = hasObjects || f.type == 'O';
    int64_t objects = hasObjects ? objectCount(table) : 0;
    if (hasObjects && objects < 0) problem("the object store cannot be read");
    std::vector<uint8_t> record(recordLen);
    for (uint64_t r = 1; r <= held; ++r) {
        if (::pread(fd, record.data(), recordLen, off_t(headerLen + (r - 1) * recordLen)) !=
            ssize_t(recordLen)) {
            break;
        }
        for (const Field& f : fields) {
            if (f.offset + f.len > recordLen) continue;
            uint32_t n = blockNumber(&record[f.offset], f.len);
            if (f.type == 'M' && n != 0 && memoFd >= 0 && uint64_t(n) * 512 >= memoSize) {
                problem("record " + std::to_string(r) + ": memo block " + std::to_string(n) +
                        " lies past the memo file's end");
            }
            if (f.type == 'O' && n != 0 && objects >= 0 && n > objects) {
                problem("record " + std::to_string(r) + ": object " + std::to_string(n) +
                        " is not in the store (it counts " + std::to_string(objects) + ")");
            }
        }
    }
    if (repair) {
        if (countWrong) {
            uint32_t n = uint32_t(held);
            uint8_t bytes[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
            if (::pwrite(fd, bytes, 4, 4) != 4) throw std::runtime_error("cannot write the header");
            std::cout << table << ": record count set to " << n << "\n";
        }
        if (eofWrong || countWrong) {
            uint8_t mark = 0x1A;
            if (::pwrite(fd, &mark, 1, off_t(end)) != 1 || ::ftruncate(fd, off_t(end + 1)) != 0) {
                throw std::runtime_error("cannot write the end-of-file byte");
            }
            std::cout << table << ": end-of-file byte written after record " << held << "\n";
        }
        if (memoFd >= 0 && uint64_t(nextFree) * 512 < memoSize) {
            uint32_t n = uint32_t((memoSize + 511) / 512);
            uint8_t bytes[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
            if (::pwrite(memoFd, bytes, 4, 0) != 4)
                throw std::runtime_error("cannot write " + memo);
            std::cout << memo << ": next free block set to " << n << "\n";
        }
        ::fsync(fd);
    }
    if (memoFd >= 0) ::close(memoFd);
    // After a repair the table is checked again: what is left could not be mended.
    if (repair && !problems.empty()) return cmdCheck(s, table, false);
    if (problems.empty()) std::cout << table << ": no problems found\n";
    return problems.empty() ? 0 : 1;
}

}  // namespace zdbf
