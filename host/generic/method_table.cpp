// The generic layer's table of 92 methods, the parent of every driver. A slot the layer has
// no generic meaning for refuses cleanly: it reports "not supported" through the area's
// error method (word 20 the slot) and fails, with the slot's own signature.
#include <array>
#include <string>
#include <utility>

#include "host/generic/generic_area.h"
#include "host/generic/generic_methods.h"

namespace zrt::generic {
namespace {

using Table = std::array<DBFMETHOD, DBF_METHOD_COUNT>;

// The names of the methods, as error reports give them.
const char* slotName(uint32_t slot) {
    // Built on the first call and kept until the program ends, so the pointers from c_str() stay
    // valid for as long as an error report may hold them.
    static const std::array<std::string, DBF_METHOD_COUNT> names = [] {
        std::array<std::string, DBF_METHOD_COUNT> n;
        // Each slot first gets a numbered name, such as "method 7", so a slot missing from the
        // list below still has a usable text.
        for (uint32_t i = 0; i < DBF_METHOD_COUNT; ++i) n[i] = "method " + std::to_string(i);
        const std::pair<uint32_t, const char*> known[] = {
            {SLOT_BOF, "bof"},
            {SLOT_EOF, "eof"},
            {SLOT_FOUND, "found"},
            {SLOT_GOBOTTOM, "go-bottom"},
            {SLOT_GOTO, "go-to"},
            {SLOT_GOTOID, "go-to-identity"},
            {SLOT_GOTOP, "go-top"},
            {SLOT_SKIP, "skip"},
            {SLOT_SKIPFILTER, "filter-skip"},
            {SLOT_SKIPRAW, "skip-raw"},
            {SLOT_ADDFIELD, "add-field"},
            {SLOT_APPEND, "append"},
            {SLOT_DELETE, "delete"},
            {SLOT_DELETED, "deleted"},
            {SLOT_FIELDINFO, "field-info"},
            {SLOT_FIELDNAME, "field-name"},
            {SLOT_FLUSH, "flush"},
            {SLOT_GETREC, "get-record"},
            {SLOT_GETVALUE, "get-value"},
            {SLOT_GETVARLEN, "get-variable-length"},
            {SLOT_GOCOLD, "go-cold"},
            {SLOT_GOHOT, "go-hot"},
            {SLOT_PUTREC, "put-record"},
            {SLOT_PUTVALUE, "put-value"},
            {SLOT_RECALL, "recall"},
            {SLOT_RECCOUNT, "record-count"},
            {SLOT_RECINFO, "record-info"},
            {SLOT_RECNO, "record-number"},
            {SLOT_SETFIELDEXTENT, "set-field-extent"},
            {SLOT_CLOSE, "close"},
            {SLOT_CREATE, "create"},
            {SLOT_INFO, "info"},
            {SLOT_NEW, "new"},
            {SLOT_OPEN, "open"},
            {SLOT_RELEASE, "release"},
            {SLOT_STRUCTSIZE, "struct-size"},
            {SLOT_SYSNAME, "system-name"},
            {SLOT_PACK, "pack"},
            {SLOT_PACKREC, "pack-record"},
            {SLOT_SORT, "sort"},
            {SLOT_TRANSREC, "transfer"},
            {SLOT_ZAP, "zap"},
            {SLOT_CHILDEND, "child-end"},
            {SLOT_CHILDSTART, "child-start"},
            {SLOT_CHILDSYNC, "child-sync"},
            {SLOT_SYNCCHILDREN, "sync-children"},
            {SLOT_CLEARREL, "clear-relations"},
            {SLOT_FORCEREL, "force-relation"},
            {SLOT_RELEVAL, "relation-evaluate"},
            {SLOT_ORDERCONDITION, "order-condition"},
            {SLOT_ORDERINFO, "order-info"},
            {SLOT_SETFILTER, "set-filter"},
            {SLOT_ERROR, "error"},
            {SLOT_EVALUATE, "evaluate"},
            {SLOT_APPENDLOCK, "append-lock"},
            {SLOT_HEADERLOCK, "header-lock"},
            {SLOT_LOCK, "lock"},
            {SLOT_UNLOCK, "unlock"},
            {SLOT_CLOSEMEMFILE, "close-memo-file"},
            {SLOT_CREATEMEMFILE, "create-memo-file"},
            {SLOT_GETVALUEFILE, "get-value-file"},
            {SLOT_OPENMEMFILE, "open-memo-file"},
            {SLOT_PUTVALUEFILE, "put-value-file"},
            {SLOT_READDBHEADER, "read-header"},
            {SLOT_WRITEDBHEADER, "write-header"},
            {SLOT_EXIT, "exit"},
        };
        for (const auto& [slot, name] : known) n[slot] = name;
        return n;
    }();
    // The bound is checked before the array is read, since std::array does not check its index
    // here.
    return slot < DBF_METHOD_COUNT ? names[slot].c_str() : "unknown method";
}

// The table holds one pointer type for methods of many signatures. A caller must cast an entry
// back to its exact signature before the call, as callSlot's template argument does; a call
// through another type is undefined behaviour.
template <class F>
DBFMETHOD asMethod(F f) {
    return reinterpret_cast<DBFMETHOD>(f);
}

// A method receives no slot number when it is called, so the number is compiled in: each slot has
// its own instance. The extra arguments serve the signature alone and are ignored, so output
// parameters keep what the caller put there.
template <uint32_t Slot, class... Args>
int32_t refuse(AREA* lpa, Args...) {
    return reportFailure(lpa, ZRT_SUB_UNSUPPORTED, ZRT_GEN_UNSUPPORTED, Slot, slotName(Slot));
}

// The unnamed parameter is there for type deduction: refuseAs passes a null F{}, and Args is read
// off its type. DBFM_AREA gives an empty Args, so the entry becomes refuse<Slot>(AREA*).
template <uint32_t Slot, class... Args>
DBFMETHOD refusalFor(int32_t (*)(AREA*, Args...)) {
    return asMethod(&refuse<Slot, Args...>);
}

// Puts into each of the slots a refusal with the signature F.
template <class F, uint32_t... Slots>
void refuseAs(Table& t) {
    ((t[Slots] = refusalFor<Slots>(F{})), ...);
}

// The sequence object carries no data; its type unpacks the numbers 0 to DBF_METHOD_COUNT - 1 into
// Slots.
template <uint32_t... Slots>
void refuseEvery(Table& t, std::integer_sequence<uint32_t, Slots...>) {
    refuseAs<DBFM_AREA, Slots...>(t);
}

// Three passes, each overwriting the one before: a refusal in every slot, refusals with the right
// signature, then the real methods. The order matters, and it leaves no null entry for a driver to
// inherit.
Table buildTable() {
    Table t{};
    // Slots of unknown signature take the work area alone.
    refuseEvery(t, std::make_integer_sequence<uint32_t, DBF_METHOD_COUNT>{});
    // Slots that take more than the work area need a refusal of matching type. Those given a real
    // method further down, such as open or skip, are left out because their entry is replaced
    // anyway.
    refuseAs<DBFM_ULONG, SLOT_GOTO>(t);
    refuseAs<DBFM_LONG, SLOT_APPEND, SLOT_APPENDLOCK, SLOT_HEADERLOCK>(t);
    refuseAs<DBFM_FLAG, SLOT_DELETED>(t);
    refuseAs<DBFM_VALUE, SLOT_RECNO, SLOT_UNLOCK>(t);
    refuseAs<DBFM_GETREC, SLOT_GETREC>(t);
    refuseAs<DBFM_FIELDVALUE, SLOT_GETVALUE, SLOT_PUTVALUE>(t);
    refuseAs<DBFM_VARLEN, SLOT_GETVARLEN>(t);
    refuseAs<DBFM_PUTREC, SLOT_PUTREC>(t);
    refuseAs<DBFM_COUNT, SLOT_RECCOUNT>(t);
    refuseAs<DBFM_RECINFO, SLOT_RECINFO>(t);
    refuseAs<DBFM_OPEN, SLOT_CREATE, SLOT_CREATEMEMFILE, SLOT_OPENMEMFILE>(t);
    refuseAs<DBFM_SYSNAME, SLOT_SYSNAME>(t);
    refuseAs<DBFM_PACKREC, SLOT_PACKREC>(t);
    refuseAs<DBFM_SORT, SLOT_SORT>(t);
    refuseAs<DBFM_ORDERCOND, SLOT_ORDERCONDITION>(t);
    refuseAs<DBFM_LOCK, SLOT_LOCK>(t);
    refuseAs<DBFM_FILE, SLOT_GETVALUEFILE, SLOT_PUTVALUEFILE>(t);

    // Slots not assigned from here on, among them go-to, append and get-value, keep their refusal
    // until a driver supplies its own method.
    t[SLOT_BOF] = asMethod(&bofFlag);
    t[SLOT_EOF] = asMethod(&eofFlag);
    t[SLOT_FOUND] = asMethod(&foundFlag);
    t[SLOT_GOTOID] = asMethod(&gotoId);
    t[SLOT_SKIP] = asMethod(&skip);
    t[SLOT_SKIPFILTER] = asMethod(&filterSkip);
    // This method asks the area's record-number and go-to slots, which still refuse in this table,
    // so skipping works only once a driver fills both.
    t[SLOT_SKIPRAW] = asMethod(&skipRaw);
    t[SLOT_ADDFIELD] = asMethod(&addField);
    t[SLOT_FIELDINFO] = asMethod(&fieldInfo);
    t[SLOT_FIELDNAME] = asMethod(&fieldName);
    t[SLOT_FLUSH] = asMethod(&flush);
    t[SLOT_GOCOLD] = asMethod(&goCold);
    t[SLOT_SETFIELDEXTENT] = asMethod(&setFieldExtent);
    t[SLOT_CLOSE] = asMethod(&close);
    t[SLOT_INFO] = asMethod(&info);
    t[SLOT_NEW] = asMethod(&newArea);
    t[SLOT_OPEN] = asMethod(&open);
    t[SLOT_RELEASE] = asMethod(&release);
    // The loader calls this slot with a null area to learn how much to allocate, so the method
    // must not touch its area argument.
    t[SLOT_STRUCTSIZE] = asMethod(&structSize);
    t[SLOT_TRANSREC] = asMethod(&transfer);
    t[SLOT_CHILDEND] = asMethod(&childEnd);
    t[SLOT_CHILDSTART] = asMethod(&childStart);
    t[SLOT_CHILDSYNC] = asMethod(&childSync);
    t[SLOT_SYNCCHILDREN] = asMethod(&syncChildren);
    t[SLOT_CLEARREL] = asMethod(&clearRelations);
    t[SLOT_FORCEREL] = asMethod(&forceRelation);
    t[SLOT_RELEVAL] = asMethod(&relationEval);
    t[SLOT_ORDERINFO] = asMethod(&orderInfo);
    t[SLOT_SETFILTER] = asMethod(&setFilter);
    t[SLOT_ERROR] = asMethod(&errorMethod);
    t[SLOT_EVALUATE] = asMethod(&evaluate);
    // The exit method takes no work area, just the flag pointer. The refusal from the first pass
    // would take that pointer for an area, so this slot must be replaced.
    t[SLOT_EXIT] = asMethod(&exitDriver);
    return t;
}

// Built at first use, so it does not depend on the order in which static objects of other files
// are initialised. It is constant afterwards and shared by all callers.
const Table& parentTable() {
    static const Table table = buildTable();
    return table;
}

// What a slot outside the table answers: a refusal that takes the work area alone.
int32_t refuseUnknown(AREA* lpa) {
    // The number asked for is not known here, so the report carries DBF_METHOD_COUNT, one past the
    // last valid slot.
    return reportFailure(lpa, ZRT_SUB_UNSUPPORTED, ZRT_GEN_UNSUPPORTED, DBF_METHOD_COUNT,
                         "unknown method");
}

}  // namespace
}  // namespace zrt::generic

extern "C" {

// Points to DBF_METHOD_COUNT entries that stay owned here and must not be freed. The loader copies
// them into a table of its own before a driver's start-up entry changes anything.
const DBFMETHOD* zrtParentMethods(void) {
    return zrt::generic::parentTable().data();
}

// Never returns null: a slot beyond the table yields a refusal, which must be called with the work
// area alone.
DBFMETHOD zrtParentMethod(uint32_t uiSlot) {
    if (uiSlot >= DBF_METHOD_COUNT) {
        return zrt::generic::asMethod(&zrt::generic::refuseUnknown);
    }
    return zrt::generic::parentTable()[uiSlot];
}

}  // extern "C"
