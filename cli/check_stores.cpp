#include "cli/check_stores.h"

#include <string_view>

#include "driver/host_services.h"
#include "table/format/coding.h"
#include "table/format/field_kind.h"
#include "table/format/file_names.h"
#include "table/format/memo_layout.h"

namespace zdbf::check {
namespace fmt = dbf::format;
namespace {

bool anyField(const TableScan& scan, bool fmt::FieldKind::*need) {
    for (const fmt::FieldLayout& f : scan.layout.fields) {
        const fmt::FieldKind* kind = fmt::fieldKindOfLetter(f.type);
        if (kind != nullptr && kind->*need) return true;
    }
    return false;
}

// The table's object store: under its own name, else in the other case as opening finds it.
std::string objectStoreOf(const std::string& table) {
    const std::string store = fmt::objectStoreName(table);
    const std::string other = fmt::objectStoreNameInOtherCase(table);
    return !isFile(store) && isFile(other) ? other : store;
}

// The object count of the store, or nothing when it cannot be read.
std::optional<uint32_t> objectCount(const std::string& table) {
    const std::string store = objectStoreOf(table);
    if (!isFile(store)) return std::nullopt;
    const std::u16string wide(store.begin(), store.end());
    HostStorage* root = nullptr;
    if (StgOpenStorage(wide.c_str(), nullptr, STGM_TRANSACTED | STGM_SHARE_DENY_NONE, nullptr, 0,
                       &root) != 0)
        return std::nullopt;
    std::optional<uint32_t> count;
    HostStream* stream = nullptr;
    if (IStorage_OpenStream(root, fmt::kObjectCountStream.data(), STGM_SHARE_EXCLUSIVE, &stream) ==
        0) {
        uint8_t bytes[4];
        uint32_t n = 0;
        if (IStream_Read(stream, bytes, 4, &n) == 0 && n == 4) count = fmt::get32(bytes);
        IStream_Release(stream);
    }
    IStorage_Release(root);
    return count;
}

}  // namespace

std::string memoFileOf(const std::string& table) {
    for (const std::string& name : {fmt::memoFileName(table), fmt::memoFileNameInOtherCase(table)})
        if (isFile(name)) return name;
    return {};
}

namespace {

// The layout the memo file is in, told when it is not the one the driver reads.
bool inLayoutRead(const HostFile& memo, uint8_t tableVersion, Report& report) {
    const fmt::MemoProbe probe = fmt::probeMemoFile(
        [&memo](uint64_t at, uint8_t* into, size_t n) {
            const std::vector<uint8_t> bytes = memo.read(at, n);
            std::copy(bytes.begin(), bytes.end(), into);
            return bytes.size();
        },
        tableVersion);
    if (probe.kind == fmt::MemoLayoutKind::kLevel3) return true;
    // zdbf reads and writes level-4 texts (other software's layouts are on in the library);
    // this check does not look into them yet, which is worth a word but no failure.
    if (probe.kind == fmt::MemoLayoutKind::kLevel4) {
        report.note(memo.path(),
                    "the memo file has the level-4 DBT layout: zdbf reads and writes its texts, "
                    "but check does not look into them yet");
        return false;
    }
    report.problem(memo.path(), std::string("the memo file has the ") +
                                    fmt::memoLayoutName(probe.kind) +
                                    " layout, which the driver does not read: its texts are "
                                    "neither checked nor mended");
    return false;
}

void reportNextFree(const MemoScan& memo, Report& report) {
    if (!memo.nextFreeWrong()) return;
    const std::string n = std::to_string(memo.nextFree), end = std::to_string(memo.blocks);
    report.problem(memo.file->path(),
                   memo.nextFree < memo.blocks
                       ? "the memo file's next free block " + n + " lies before its end (block " +
                             end + "): other software would write new texts over old ones"
                       : "the memo file's next free block " + n + " lies far past its end (block " +
                             end + "): every new text would be written there");
}

}  // namespace

MemoScan scanMemo(const std::string& table, const TableScan& scan, Access access, Report& report) {
    MemoScan memo;
    const bool fields = anyField(scan, &fmt::FieldKind::needsMemoFile);
    if (fields && !scan.layout.hasMemoFile())
        report.problem(table,
                       "the table has memo fields, but its version byte does not name a "
                       "memo file, so their texts cannot be read");
    if (!scan.layout.hasMemoFile()) return memo;
    const std::string name = memoFileOf(table);
    if (name.empty()) {
        report.problem(table, "the memo file " + fmt::memoFileName(table) + " is missing");
        return memo;
    }
    memo.file.emplace(name, access, DBF_SUB_OPEN_MEMO);
    const fmt::MemoLayout& layout = fmt::level3MemoLayout();
    uint8_t header[4];
    if (!memo.file->read(0, header, sizeof header)) {
        report.problem(name, "the memo file is shorter than its header");
        return memo;
    }
    if (!inLayoutRead(*memo.file, scan.layout.version, report)) return memo;
    memo.layoutRead = true;
    memo.nextFree = layout.nextFreeBlock(header);
    memo.blocks = (memo.file->size() + layout.blockSize() - 1) / layout.blockSize();
    reportNextFree(memo, report);
    return memo;
}

void mendMemo(MemoScan& memo, Report& report) {
    if (!memo.file || !memo.layoutRead || !memo.nextFreeWrong()) return;
    if (memo.blocks > UINT32_MAX) {
        report.note(memo.file->path(),
                    "the next free block is left as it is: the memo file "
                    "holds more blocks than a block number can name");
        return;
    }
    uint8_t header[4];
    fmt::level3MemoLayout().putNextFreeBlock(header, uint32_t(memo.blocks));
    memo.file->write(0, header, sizeof header);
    memo.file->commit();
    report.change(memo.file->path(), "next free block set to " + std::to_string(memo.blocks) +
                                         " (was " + std::to_string(memo.nextFree) + ")");
    memo.nextFree = uint32_t(memo.blocks);
}

StoreLimits storeLimits(const std::string& table, const TableScan& scan, const MemoScan& memo,
                        Report& report) {
    StoreLimits limits;
    if (memo.file && memo.layoutRead) {
        limits.memoBlocks = memo.blocks;
        const HostFile& file = *memo.file;
        limits.memoBlockStartsText = [&file](uint64_t block) {
            const std::vector<uint8_t> start =
                file.read(block * fmt::level3MemoLayout().blockSize(), 8);
            return fmt::memoBlockLooksLikeText(fmt::MemoLayoutKind::kLevel3, start.data(),
                                               start.size());
        };
    }
    if (anyField(scan, &fmt::FieldKind::needsObjectStore)) {
        limits.objects = objectCount(table);
        if (!limits.objects)
            report.problem(table, "the object store " + objectStoreOf(table) +
                                      " is missing or cannot be read");
    }
    return limits;
}

}  // namespace zdbf::check
