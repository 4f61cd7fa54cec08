// Changing many records in one pass: in exclusive use a block of records is read from the
// driver, changed through a RecordWriter record by record, and handed back whole (table
// information DBF_INFO_GET_BLOCK and DBF_INFO_PUT_BLOCK).
#include <algorithm>
#include <string>

#include "api/table_state.h"
#include "host/runtime.h"

namespace zephdbf {
namespace {

int32_t moveBlock(AREA* area, uint32_t code, DBFRECORDBLOCK& block) {
    DBFVALUE v{};
    v.ulValue = reinterpret_cast<uintptr_t>(&block);
    v.uiType = DBF_T_POINTER;
    return call<DBFM_INFO>(area, SLOT_INFO, code, &v);
}

}  // namespace

void Table::updateRecords(uint32_t first, uint32_t count,
                          const std::function<void(RecordWriter&, uint32_t)>& change) {
    AREA* a = area();
    if (count == 0) return;
    const uint32_t records = this->count();
    if (first == 0 || first > records || count > records - first + 1) {
        throw Error("records " + std::to_string(first) + " to " +
                    std::to_string(uint64_t(first) + count - 1) + " are not all in " + path() +
                    ", which holds " + std::to_string(records));
    }
    DBFVALUE shared{};
    check(a, call<DBFM_INFO>(a, SLOT_INFO, DBF_INFO_SHARED, &shared), "read the table's use");
    if (shared.ulValue != 0) {
        // Other programs may change records in between: each goes back on its own.
        for (uint32_t k = 0; k < count; ++k) {
            go(first + k);
            write([&](RecordWriter& w) { change(w, first + k); });
        }
        return;
    }
    // About 64 KiB of records at a time.
    constexpr uint32_t kBlockBytes = 64u << 10;
    const uint32_t length = recordLengthOf(*s_);
    const uint32_t perBlock = std::max<uint32_t>(1, kBlockBytes / length);
    std::vector<uint8_t> bytes(size_t(std::min(perBlock, count)) * length);
    RecordWriter w;
    w.s_ = s_.get();
    for (uint32_t done = 0; done < count;) {
        DBFRECORDBLOCK block{bytes.data(), std::min(perBlock, count - done), first + done};
        check(a, moveBlock(a, DBF_INFO_GET_BLOCK, block), "read the records");
        uint32_t k = 0;
        try {
            for (; k < block.ulCount; ++k) {
                w.record_ = bytes.data() + size_t(k) * length;
                change(w, block.ulFirst + k);
            }
        } catch (...) {
            // The records before the one that failed go back changed; it stays as it was.
            block.ulCount = k;
            if (k == 0 || !isOpen() || moveBlock(area(), DBF_INFO_PUT_BLOCK, block) == 0) throw;
            throw Error(failureBeingHandled() +
                        "; the records changed before it could not be written back to " + path() +
                        " either: " + zrtLastErrorText(area()));
        }
        a = area();  // the change may have closed the table
        check(a, moveBlock(a, DBF_INFO_PUT_BLOCK, block), "write the records");
        done += block.ulCount;
    }
    go(first + count - 1);
}

}  // namespace zephdbf
