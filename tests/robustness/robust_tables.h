// Small tables for the robustness tests: a plain one and one with memo texts, the little-endian
// fields of their headers, and reading every record back.
#ifndef ZEPHDBF_TESTS_ROBUSTNESS_ROBUST_TABLES_H
#define ZEPHDBF_TESTS_ROBUSTNESS_ROBUST_TABLES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/little_endian.h"
#include "support/test_host.h"

namespace rt {

enum Field : uint32_t { kName, kNumber, kNotes };

inline std::vector<zt::FieldSpec> fields(bool memo) {
    std::vector<zt::FieldSpec> f = {{"NAME", 'C', 10}, {"NUM", 'N', 6, 0}};
    if (memo) f.push_back({"NOTES", 'M'});
    return f;
}

inline std::string nameOf(uint32_t i) {
    return "R" + std::to_string(i);
}
inline std::string noteOf(uint32_t i) {
    return "note " + std::to_string(i) + std::string(i % 7 * 90, 'x');
}

inline uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
using zt::put16;
inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
using zt::put32;

inline std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Appends records first..last (NAME = R<i>, NUM = i, NOTES = noteOf(i) when memo); false
// when a call fails.
inline bool append(AREA* a, uint32_t first, uint32_t last, bool memo) {
    for (uint32_t i = first; i <= last; ++i) {
        if (zt::call<DBFM_LONG>(a, SLOT_APPEND, int32_t(0)) != 0) return false;
        if (zt::putString(a, kName, nameOf(i)) != 0) return false;
        if (zt::putNumber(a, kNumber, double(i), 6, 0) != 0) return false;
        if (memo && zt::putString(a, kNotes, noteOf(i)) != 0) return false;
    }
    return true;
}

// A closed table of records 1..n; false when it cannot be made.
inline bool makeTable(const std::string& path, uint32_t n, bool memo) {
    AREA* a = zt::createTable(path, fields(memo));
    if (a == nullptr) return false;
    bool ok = append(a, 1, n, memo);
    zt::closeArea(a);
    return ok;
}

inline uint32_t recCount(AREA* a) {
    uint32_t n = 0;
    zt::call<DBFM_COUNT>(a, SLOT_RECCOUNT, &n);
    return n;
}

// The NAME of every record, in record order ("<unreadable>" where go-to fails).
inline std::vector<std::string> names(AREA* a) {
    std::vector<std::string> out;
    uint32_t n = recCount(a);
    for (uint32_t i = 1; i <= n; ++i) {
        if (zt::call<DBFM_ULONG>(a, SLOT_GOTO, uint32_t(i)) != 0) {
            out.push_back("<unreadable>");
            continue;
        }
        out.push_back(trimmed(zt::getString(a, kName)));
    }
    return out;
}

// A field's value as the tests compare it: its bytes, or none for null.
using Value = std::optional<std::string>;

// The value of field `index` of the current record, an object field's bytes ("" for none);
// "<unreadable>" when get-value fails.
inline Value valueOf(AREA* a, uint32_t index) {
    DBFVALUE v{};
    if (zt::call<DBFM_FIELDVALUE>(a, SLOT_GETVALUE, index, &v) != 0) return "<unreadable>";
    Value out;
    if (v.uiType == DBF_T_OBJECT) {
        size_t n = 0;
        const uint8_t* b =
            v.ulValue != 0 ? zrtBlobBytes(reinterpret_cast<HostObject*>(v.ulValue), &n) : nullptr;
        out = b != nullptr ? std::string(reinterpret_cast<const char*>(b), n) : std::string();
    } else if (v.uiType != DBF_T_NIL) {
        out = zt::getString(a, index);
    }
    zrtValueClear(&v);
    return out;
}

// A record as the tests compare it; `more` holds the values of the fields after NOTES.
struct Rec {
    std::string name, note;
    bool deleted;
    std::vector<Value> more = {};
    bool operator==(const Rec&) const = default;
};
using Content = std::vector<Rec>;

// Every record's name, text, deleted flag and further fields, in record order.
inline Content contentOf(AREA* a, bool memo) {
    Content out;
    uint32_t n = recCount(a);
    for (uint32_t i = 1; i <= n; ++i) {
        if (zt::call<DBFM_ULONG>(a, SLOT_GOTO, uint32_t(i)) != 0) {
            out.push_back({"<unreadable>", "", false});
            continue;
        }
        uint32_t gone = 0;
        zt::call<DBFM_FLAG>(a, SLOT_DELETED, &gone);
        Rec r{trimmed(zt::getString(a, kName)), memo ? zt::getString(a, kNotes) : "", gone != 0};
        for (uint32_t f = kNotes + 1; memo && f < a->uiFieldCount; ++f)
            r.more.push_back(valueOf(a, f));
        out.push_back(std::move(r));
    }
    return out;
}

// A table with an object field: NAME, NUM and PIC, whose object holds objectOf(i).
constexpr uint32_t kPicture = 2;
inline std::vector<zt::FieldSpec> objectFields() {
    return {{"NAME", 'C', 10}, {"NUM", 'N', 6, 0}, {"PIC", 'O', 10}};
}
inline std::string objectOf(uint32_t i) {
    return "object of " + nameOf(i) + std::string(i % 5 * 700, 'o');
}

// Stores bytes as the object of field `index` of the current record; the put's answer.
inline int32_t putObject(AREA* a, uint32_t index, const std::string& bytes) {
    HostObject* blob = zrtBlobNew("Package", bytes.data(), bytes.size());
    DBFVALUE v{};
    zrtValueObject(&v, blob);
    int32_t r = zt::call<DBFM_FIELDVALUE>(a, SLOT_PUTVALUE, index, &v);
    zrtValueClear(&v);
    zrtObjectRelease(blob);
    return r;
}

// The bytes of the object of field `index` of the current record; empty for none.
inline std::string objectIn(AREA* a, uint32_t index) {
    DBFVALUE v{};
    std::string out;
    if (zt::call<DBFM_FIELDVALUE>(a, SLOT_GETVALUE, index, &v) != 0) return "<unreadable>";
    if (v.uiType == DBF_T_OBJECT && v.ulValue != 0) {
        size_t n = 0;
        const uint8_t* b = zrtBlobBytes(reinterpret_cast<HostObject*>(v.ulValue), &n);
        out.assign(reinterpret_cast<const char*>(b), n);
    }
    zrtValueClear(&v);
    return out;
}

}  // namespace rt

#endif
