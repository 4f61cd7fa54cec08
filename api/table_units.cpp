// Changes that land whole: an append with its values, an update, a group of appends. The
// driver's change unit (table information DBF_INFO_UNIT and DBF_INFO_ROLLBACK) does the
// work; here it is opened around a program's callable and rolled back when that throws.
#include "api/table_state.h"
#include "host/runtime.h"

namespace zephdbf {
namespace {

template <class F, class... Args>
int32_t call(AREA* area, uint32_t slot, Args... args) {
    WorkingOn working(area);  // warnings of the call name the table
    return reinterpret_cast<F>(reinterpret_cast<WORKAREA*>(area)->lpMethods[slot])(area, args...);
}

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
            std::string first = "the change failed";
            try {
                throw;
            } catch (const std::exception& e) {
                first = e.what();
            } catch (...) {
            }
            throw Error(first + "; undoing it failed too, " + s.path +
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
