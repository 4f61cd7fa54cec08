/*
 * Finds the memo file and object store a table depends on and turns what their headers say into
 * limits for the record scan. scanMemo opens the memo file and keeps it, with its layout, in the
 * MemoScan; storeLimits builds on that scan, and its callback reads through the same open file, so
 * the MemoScan must stay in place while the limits are used. mendMemo corrects the next free block
 * from the same scan. What cannot be read is left unset, and the checks that need it are skipped.
 */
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

// The member pointer chooses which need is asked about. Field types without a known kind are
// passed over.
bool anyField(const TableScan& scan, bool fmt::FieldKind::*need) {
    for (const fmt::FieldLayout& f : scan.layout.fields) {
        const fmt::FieldKind* kind = fmt::fieldKindOf(f.type, scan.layout.family());
        if (kind != nullptr && kind->*need) return true;
    }
    return false;
}

// The table's object store: under its own name, else in the other case as opening finds it.
std::string objectStoreOf(const std::string& table) {
    const std::string store = fmt::objectStoreName(table);
    const std::string other = fmt::objectStoreNameInOtherCase(table);
    // The table's own spelling wins when both files exist, and is also returned when neither does,
    // so that the message about a missing store names it.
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
        // The count is taken from a full four bytes; a shorter stream leaves it empty, which the
        // caller treats like a store that cannot be read.
        if (IStream_Read(stream, bytes, 4, &n) == 0 && n == 4) count = fmt::get32(bytes);
        IStream_Release(stream);
    }
    IStorage_Release(root);
    return count;
}

}  // namespace

namespace {

// The memo file the table's header and fields name (zdbf reads other software's layouts).
fmt::MemoFileKind memoKindOf(const TableScan& scan) {
    bool memoFields = false;
    for (const fmt::FieldLayout& f : scan.layout.fields)
        memoFields = memoFields || fmt::family30FieldInMemoFile(f.type);
    return fmt::memoFileOfTable(scan.layout.version, scan.layout.tableFlags, memoFields);
}

std::string_view extensionOf(fmt::MemoFileKind kind) {
    return kind == fmt::MemoFileKind::kFpt ? fmt::kFptExtension : fmt::kMemoExtension;
}

}  // namespace

std::string memoFileOf(const std::string& table, const TableScan& scan) {
    const std::string_view ext = extensionOf(memoKindOf(scan));
    // The own spelling is tried before the other case, and an empty result means that neither file
    // exists.
    for (const std::string& name :
         {fmt::memoFileName(table, ext), fmt::memoFileNameInOtherCase(table, ext)})
        if (isFile(name)) return name;
    return {};
}

namespace {

// The layout of the memo file, or null (with the problem reported) when it is none zdbf reads.
const fmt::MemoLayout* layoutOf(const HostFile& memo, uint8_t tableVersion, Report& report) {
    const fmt::MemoProbe probe = fmt::probeMemoFile(
        [&memo](uint64_t at, uint8_t* into, size_t n) {
            // The read may return fewer bytes than asked for; passing on the real number lets the
            // probe see where a short file ends.
            const std::vector<uint8_t> bytes = memo.read(at, n);
            std::copy(bytes.begin(), bytes.end(), into);
            return bytes.size();
        },
        tableVersion);
    const fmt::MemoLayout* layout = nullptr;
    switch (probe.kind) {
        case fmt::MemoLayoutKind::kLevel3:
            layout = &fmt::level3MemoLayout();
            break;
        case fmt::MemoLayoutKind::kLevel4:
            layout = fmt::level4MemoLayout(probe.blockSize);
            break;
        case fmt::MemoLayoutKind::kFpt:
            layout = fmt::fptMemoLayout(probe.blockSize);
            break;
        case fmt::MemoLayoutKind::kUnknown:
            break;
    }
    // Null covers both an unknown kind and a known kind whose block size has no layout. Callers
    // must test for it before using block sizes.
    if (!layout)
        report.problem(memo.path(),
                       "the memo file's header states no block size its layout allows: its "
                       "texts are neither checked nor mended");
    return layout;
}

// Whether the next free block of a level-4 file names a run of freed blocks inside the file.
bool namesFreeRun(const MemoScan& memo) {
    // Block 0 holds the header and so cannot be a freed run, and a number at or past the end has
    // nothing to read.
    if (memo.layout->kind() != fmt::MemoLayoutKind::kLevel4 || memo.nextFree == 0 ||
        memo.nextFree >= memo.blocks)
        return false;
    const std::vector<uint8_t> bytes =
        memo.file->read(uint64_t(memo.nextFree) * memo.layout->blockSize(), fmt::kFreeRunSize);
    fmt::FreeRun run{};
    // The run has to end inside the file: in a file of 8 blocks, a run of 3 from block 5 fits
    // exactly, one of 4 does not. The sum is made in 64 bits so that a damaged length cannot wrap
    // it to a small number.
    return fmt::readFreeRun(bytes.data(), bytes.size(), &run) &&
           uint64_t(memo.nextFree) + run.blocks <= memo.blocks;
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
    const fmt::MemoFileKind kind = memoKindOf(scan);
    if (fields && kind == fmt::MemoFileKind::kNone)
        report.problem(table,
                       "the table has memo fields, but its version byte does not name a "
                       "memo file, so their texts cannot be read");
    if (kind == fmt::MemoFileKind::kNone) return memo;
    const std::string name = memoFileOf(table, scan);
    if (name.empty()) {
        report.problem(
            table, "the memo file " + fmt::memoFileName(table, extensionOf(kind)) + " is missing");
        return memo;
    }
    // The file stays open in the result. In a repair it was opened with Access::Own, so the
    // mending writes through this handle and nobody else gets in between.
    memo.file.emplace(name, access, DBF_SUB_OPEN_MEMO);
    uint8_t header[4];
    if (!memo.file->read(0, header, sizeof header)) {
        report.problem(name, "the memo file is shorter than its header");
        // The layout is still null here, which is how mendMemo and storeLimits know to leave the
        // file alone.
        return memo;
    }
    memo.layout = layoutOf(*memo.file, scan.layout.version, report);
    if (!memo.layout) return memo;
    memo.nextFree = memo.layout->nextFreeBlock(header);
    // Rounded up, so that a partly filled last block counts: 1300 bytes in blocks of 512 give
    // (1300 + 511) / 512 = 3.
    memo.blocks = (memo.file->size() + memo.layout->blockSize() - 1) / memo.layout->blockSize();
    // Needs layout, nextFree and blocks, so it comes after they are set.
    memo.freeRunNamed = namesFreeRun(memo);
    reportNextFree(memo, report);
    return memo;
}

void mendMemo(MemoScan& memo, Report& report) {
    if (!memo.file || !memo.layout || !memo.nextFreeWrong()) return;
    // The cast to 32 bits below would cut such a number down to a block inside the file, where new
    // texts would overwrite old ones.
    if (memo.blocks > UINT32_MAX) {
        report.note(memo.file->path(),
                    "the next free block is left as it is: the memo file "
                    "holds more blocks than a block number can name");
        return;
    }
    uint8_t header[4];
    // Blocks count from 0, so the number of blocks is also the first number past the end: a file
    // of 3 blocks gets 3.
    memo.layout->putNextFreeBlock(header, uint32_t(memo.blocks));
    memo.file->write(0, header, sizeof header);
    // Flushed before the change is reported; a failure throws, and no repair is claimed that may
    // not have reached the disk.
    memo.file->commit();
    report.change(memo.file->path(), "next free block set to " + std::to_string(memo.blocks) +
                                         " (was " + std::to_string(memo.nextFree) + ")");
    memo.nextFree = uint32_t(memo.blocks);
}

StoreLimits storeLimits(const std::string& table, const TableScan& scan, const MemoScan& memo,
                        Report& report) {
    StoreLimits limits;
    if (memo.file && memo.layout) {
        limits.memoBlocks = memo.blocks;
        const HostFile& file = *memo.file;
        const fmt::MemoLayout& layout = *memo.layout;
        limits.memoBlockProblem = [&file, &layout](uint64_t block) -> std::string {
            const uint64_t at = block * layout.blockSize();
            // Compared in bytes because the header may cover several blocks: with a 512-byte
            // header and 64-byte blocks, block 7 starts at 448 and is refused, block 8 starts at
            // 512 and is read.
            if (at < layout.headerSize()) return "lies in the memo file's header";
            const std::vector<uint8_t> start = file.read(at, layout.textHeaderSize() + 8);
            const fmt::TextStart text = layout.textStart(start.data(), start.size());
            if (!text.isText) return "does not start a text the driver reads";
            // A text at 1024 with offset 8 and length 100 needs a file of at least 1132 bytes.
            // Where the layout gives no length in advance, there is no end to compare.
            if (text.lengthKnown && at + text.offset + text.length > file.size())
                return "starts a text of " + std::to_string(text.length) +
                       " bytes, which runs past the memo file's end";
            return {};
        };
    }
    // A store is looked for when a field refers to one, so tables without such fields get no
    // message about a missing store.
    if (anyField(scan, &fmt::FieldKind::needsObjectStore)) {
        limits.objects = objectCount(table);
        if (!limits.objects)
            report.problem(table, "the object store " + objectStoreOf(table) +
                                      " is missing or cannot be read");
    }
    return limits;
}

}  // namespace zdbf::check
