// Changes that land whole: an append with its values, an update, a group of appends. The
// driver's change unit (table information DBF_INFO_UNIT and DBF_INFO_ROLLBACK) does the
// work; here it is opened around a program's callable and rolled back when that throws.
#include <algorithm>
#include <cstring>

#include "api/table_state.h"
#include "host/runtime.h"

namespace zephdbf {
namespace {

int32_t unitInfo(AREA* area, uint32_t code, bool begin) {
    DBFVALUE v{};
    zrtValueLogical(&v, begin ? 1 : 0);
    return call<DBFM_INFO>(area, SLOT_INFO, code, &v);
}

// Runs work inside the table's change unit, opening it unless one is open. When work throws,
// the unit is rolled back at once (so that a program that catches the error inside an outer
// unit finds no half-done append holding the header lock) and the error is thrown on.
void runUnit(Table::State& s, AREA* area, const std::function<void()>& work) {
    const bool outer = !s.inUnit;
    if (outer) {
        check(area, unitInfo(area, DBF_INFO_UNIT, true), "begin a change");
        s.inUnit = true;
    }
    try {
        work();
    } catch (...) {
        const bool undone = unitInfo(area, DBF_INFO_ROLLBACK, false) == 0;
        const std::string why = undone ? std::string() : zrtLastErrorText(area);
        if (outer) {
            unitInfo(area, DBF_INFO_UNIT, false);
            s.inUnit = false;
        }
        if (!undone) {
            throw Error(failureBeingHandled() + "; undoing it failed too, " + s.path +
                        " may hold part of it: " + why);
        }
        throw;
    }
    if (outer) {
        s.inUnit = false;
        check(area, unitInfo(area, DBF_INFO_UNIT, false), "end a change");
    }
}

}  // namespace

uint32_t Table::appendRecord(const std::function<void(Table&)>& fill, bool releaseLocks) {
    AREA* a = area();
    uint32_t recno = 0;
    runUnit(*s_, a, [&] {
        const int32_t flags = DBF_APPEND_FILLED | (releaseLocks ? DBF_APPEND_RELEASE : 0);
        check(a, call<DBFM_LONG>(a, SLOT_APPEND, flags), "append");
        recno = this->recno();
        fill(*this);
        check(a, call<DBFM_AREA>(a, SLOT_GOCOLD), "write the new record");
    });
    return recno;
}

uint32_t Table::appendRecords(uint32_t count,
                              const std::function<void(RecordWriter&, uint32_t)>& fill) {
    AREA* a = area();
    if (count == 0) return 0;
    DBFVALUE shared{};
    check(a, call<DBFM_INFO>(a, SLOT_INFO, DBF_INFO_SHARED, &shared), "read the table's use");
    if (shared.ulValue != 0) {
        // Other programs append in between: each record goes to the file whole on its own.
        uint32_t first = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t recno =
                appendRecord([&](Table& t) { t.write([&](RecordWriter& w) { fill(w, i); }); });
            if (i == 0) first = recno;
        }
        return first;
    }
    // About 64 KiB of records laid out at a time, then handed to the driver in one call.
    constexpr uint32_t kBlockBytes = 64u << 10;
    const uint32_t first = this->count() + 1;
    runUnit(*s_, a, [&] {
        // A new record starts as the blank one the end-of-file position holds.
        check(a, call<DBFM_ULONG>(a, SLOT_GOTO, 0u), "move to the end of the table");
        const uint32_t length = recordLengthOf(*s_);
        const uint8_t* end = currentRecord(a);
        const std::vector<uint8_t> blank(end, end + length);
        const uint32_t perBlock = std::max<uint32_t>(1, kBlockBytes / length);
        std::vector<uint8_t> block(size_t(std::min(perBlock, count)) * length);
        RecordWriter w;
        w.s_ = s_.get();
        for (uint32_t done = 0; done < count;) {
            const uint32_t n = std::min(perBlock, count - done);
            for (uint32_t k = 0; k < n; ++k) {
                w.record_ = block.data() + size_t(k) * length;
                std::memcpy(w.record_, blank.data(), length);
                fill(w, done + k);
            }
            DBFRECORDBLOCK records{block.data(), n, 0};
            DBFVALUE v{};
            v.ulValue = reinterpret_cast<uintptr_t>(&records);
            v.uiType = DBF_T_POINTER;
            a = area();  // the fill may have closed the table
            check(a, call<DBFM_INFO>(a, SLOT_INFO, DBF_INFO_APPEND_BLOCK, &v), "append");
            done += n;
        }
    });
    return first;
}

void Table::update(const std::function<void(Table&)>& change) {
    AREA* a = area();
    runUnit(*s_, a, [&] {
        change(*this);
        check(a, call<DBFM_AREA>(a, SLOT_GOCOLD), "write the record");
    });
}

void Table::unit(const std::function<void()>& work) {
    runUnit(*s_, area(), work);
}

void Runtime::setWriteThrough(bool on) {
    zrtSettingSet(ZRT_SET_WRITETHROUGH, on ? 1 : 0);
}

}  // namespace zephdbf
