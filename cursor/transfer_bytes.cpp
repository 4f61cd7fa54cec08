#include "cursor/transfer_bytes.h"

#include <cstring>
#include <vector>

#include "driver/internal.h"
#include "driver/methods.h"
#include "table/format/field_kind.h"

namespace dbf {

namespace {

bool sameName(const char* x, const char* y) {
    for (; *x && *y; ++x, ++y) {
        const char a = (*x >= 'a' && *x <= 'z') ? char(*x - 32) : *x;
        const char b = (*y >= 'a' && *y <= 'z') ? char(*y - 32) : *y;
        if (a != b) return false;
    }
    return *x == *y;
}

int32_t sourceIndex(AREA* source, const char* name) {
    for (uint32_t i = 0; i < source->uiFieldCount; ++i)
        if (sameName(zrtStrText(source->lpFields[i].lpName), name)) return int32_t(i);
    return -1;
}

// Fields whose bytes are the whole value; memo and object fields point into their stores.
// The binary kinds of other layouts are copied as bytes too: their host values lose the time
// of a date-time and the exact amount of a large currency value.
bool keepsBytes(char letter, format::TableFamily family) {
    const format::FieldKind* kind = format::fieldKindOf(letter, family);
    return kind != nullptr && !kind->needsMemoFile && !kind->needsObjectStore;
}
bool isNumber(char letter) {
    const format::FieldKind* kind = format::fieldKindOfLetter(letter);
    return kind != nullptr && kind->hasDecimals;
}

// Writes the source field's bytes into the target field; false when they cannot be kept as
// they are (the value the transfer wrote stays).
bool copyBytes(const DBFFIELD& from, const uint8_t* source, const DBFFIELD& to, uint8_t* target) {
    if (from.uiLen == to.uiLen && (!isNumber(to.cType) || from.uiDec == to.uiDec)) {
        std::memcpy(target, source, to.uiLen);
        return true;
    }
    if (!isNumber(to.cType)) return false;
    const std::string_view bytes(reinterpret_cast<const char*>(source), from.uiLen);
    const auto text = format::decodeNumberText(bytes);
    if (!text) {
        // A blank number stays blank and overflow text stays overflow text; bytes that hold
        // no number have no digits to lay out anew.
        const size_t first = bytes.find_first_not_of(' ');
        if (first != std::string_view::npos && bytes[first] != '*') return false;
        std::memset(target, first == std::string_view::npos ? ' ' : '*', to.uiLen);
        return true;
    }
    return format::encodeNumberText(*text, to.uiLen, to.uiDec, target) == format::NumberFit::Fits;
}

}  // namespace

int32_t keepFieldBytes(DBFAREA* a, AREA* target) {
    const DBFMETHOD* methods =
        target != nullptr ? reinterpret_cast<WORKAREA*>(target)->lpMethods : nullptr;
    if (methods == nullptr || methods[SLOT_TRANSREC] != reinterpret_cast<DBFMETHOD>(_dbfTransRec))
        return 0;
    DBFAREA* t = dbfArea(target);
    AREA* source = baseArea(a);
    if (int32_t loaded = loadIfStale(a)) return loaded;
    uint8_t* current = nullptr;
    if (int32_t got = callSlot<DBFM_GETREC>(t, SLOT_GETREC, &current)) return got;
    if (current == nullptr || !t->fPositioned) return 0;
    std::vector<uint8_t> record(current, current + t->uiRecordLen);
    bool changed = false;
    const format::TableFamily family = tableFamily(t);
    for (uint32_t i = 0; i < target->uiFieldCount; ++i) {
        const DBFFIELD& to = target->lpFields[i];
        const int32_t s = sourceIndex(source, zrtStrText(to.lpName));
        if (s < 0) continue;
        const DBFFIELD& from = source->lpFields[s];
        if (!keepsBytes(to.cType, family) ||
            !(from.cType == to.cType || (isNumber(from.cType) && isNumber(to.cType))))
            continue;
        uint8_t* field = record.data() + t->lpulFieldOffset[i];
        const uint8_t* bytes = a->lpRecordBuf + a->lpulFieldOffset[s];
        if (std::memcmp(field, bytes, to.uiLen) == 0) continue;
        changed = copyBytes(from, bytes, to, field) || changed;
    }
    if (!changed) return 0;
    return callSlot<DBFM_PUTREC>(t, SLOT_PUTREC, record.data());
}

}  // namespace dbf
