/*
 * Drives the driver through the host's slot calls, so that tests can work with tables in a line or
 * two. Everything starts at driverIndex, which loads the driver at its first use; newArea makes an
 * area on it, and createTable and openTable bring that area to an open table or release it and
 * return null. An area they return belongs to the caller and goes back through closeArea. The
 * value helpers work on the area's current record, so a test positions the area first.
 */
#include "test_host.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zt {
namespace {

// ZEPHDBF_TEST_LOCK_STYLE=process runs a test program, and the helper programs it starts,
// with classic POSIX locks instead of open-file-description locks (tests/CMakeLists.txt runs
// the lock suites both ways).
const bool lockStyleChosen = [] {
    // Runs during static initialization, so the lock style is set before main starts and before a
    // test can open a table.
    const char* style = std::getenv("ZEPHDBF_TEST_LOCK_STYLE");
    if (style != nullptr && std::strcmp(style, "process") == 0) {
        zrtSettingSet(ZRT_SET_LOCKSTYLE, ZRT_LOCKSTYLE_PROCESS);
    }
    return true;
}();

}  // namespace

uint32_t driverIndex() {
    // The static local runs the load once, even with several threads calling; later calls return
    // the stored index.
    static const uint32_t index = [] {
        char message[512];
        int32_t i = zrtLoadDriver(ZEPHDBF_DRIVER_PATH, message, sizeof(message));
        if (i < 0) {
            std::fprintf(stderr, "cannot load the driver: %s\n", message);
            // Without the driver no area can be made, so the whole process stops here instead of
            // failing test by test.
            std::abort();
        }
        return static_cast<uint32_t>(i);
    }();
    return index;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zephdbf-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so pattern holds the real folder name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::filesystem::remove_all(path_, ec);
}

AREA* newArea() {
    return zrtAreaNew(driverIndex());
}

namespace {

DBFOPENINFO request(AREA* lpa, const std::string& path, bool shared, bool readOnly) {
    DBFOPENINFO info{};
    info.uiDriverIndex = lpa->uiDriverIndex;  // the area's own registration
    std::snprintf(info.szFileName, sizeof(info.szFileName), "%s", path.c_str());
    info.fShared = shared ? 1 : 0;
    info.fReadOnly = readOnly ? 1 : 0;
    return info;
}

}  // namespace

// The driver is told the number of fields first, then gets each field, and creates the file last.
// A failure at any of these steps releases the area, so a null result leaves the caller nothing to
// clean up.
AREA* createTable(const std::string& path, const std::vector<FieldSpec>& fields, bool shared) {
    AREA* lpa = newArea();
    if (lpa == nullptr) return nullptr;
    if (call<DBFM_ULONG>(lpa, SLOT_SETFIELDEXTENT, static_cast<uint32_t>(fields.size())) != 0) {
        zrtAreaRelease(lpa);
        return nullptr;
    }
    for (const FieldSpec& spec : fields) {
        DBFFIELD field{};
        field.lpName = zrtStrFromText(spec.name.c_str());
        field.cType = spec.type;
        field.uiTypeCode = zrtFieldTypeCode(spec.type);
        field.uiLen = spec.len;
        field.uiDec = spec.dec;
        int32_t r = call<DBFM_FIELD>(lpa, SLOT_ADDFIELD, &field);
        zrtStrRelease(field.lpName);  // the field list holds its own reference
        if (r != 0) {
            zrtAreaRelease(lpa);
            return nullptr;
        }
    }
    DBFOPENINFO info = request(lpa, path, shared, false);
    if (call<DBFM_OPEN>(lpa, SLOT_CREATE, &info) != 0) {
        zrtAreaRelease(lpa);
        return nullptr;
    }
    return lpa;
}

AREA* openTable(const std::string& path, bool shared, bool readOnly) {
    AREA* lpa = newArea();
    if (lpa == nullptr) return nullptr;
    DBFOPENINFO info = request(lpa, path, shared, readOnly);
    if (call<DBFM_OPEN>(lpa, SLOT_OPEN, &info) != 0) {
        zrtAreaRelease(lpa);
        return nullptr;
    }
    return lpa;
}

void closeArea(AREA* lpa) {
    if (lpa == nullptr) return;
    call<DBFM_AREA>(lpa, SLOT_CLOSE);
    zrtAreaRelease(lpa);
}

std::string getString(AREA* lpa, uint32_t index) {
    DBFVALUE value{};
    // A failed read gives the same empty text as an empty field or a NIL value; tests that must
    // tell them apart call the slot themselves.
    if (call<DBFM_FIELDVALUE>(lpa, SLOT_GETVALUE, index, &value) != 0) return {};
    std::string text;
    if (value.uiType == DBF_T_STRING || value.uiType == DBF_T_STRING17 ||
        value.uiType == DBF_T_MEMO) {
        // For the string types ulValue carries a pointer to the host string, which stays with the
        // value. The text made by zrtValueText below is a separate string and is released on its
        // own.
        auto* s = reinterpret_cast<HostString*>(static_cast<uintptr_t>(value.ulValue));
        if (s != nullptr) text.assign(zrtStrText(s), zrtStrLen(s));
    } else if (value.uiType != DBF_T_NIL) {
        HostString* s = zrtValueText(value.ulValue, value.uiType);
        if (s != nullptr) text.assign(zrtStrText(s), zrtStrLen(s));
        zrtStrRelease(s);
    }
    // Clearing comes after the copy into text, because s may point into what the value holds.
    zrtValueClear(&value);
    return text;
}

int32_t putString(AREA* lpa, uint32_t index, const std::string& text) {
    DBFVALUE value{};
    zrtValueString(&value, text.data(), static_cast<uint32_t>(text.size()));
    int32_t r = call<DBFM_FIELDVALUE>(lpa, SLOT_PUTVALUE, index, &value);
    zrtValueClear(&value);
    return r;
}

double getNumber(AREA* lpa, uint32_t index) {
    DBFVALUE value{};
    // A failed read answers 0.0, the same as a stored zero.
    if (call<DBFM_FIELDVALUE>(lpa, SLOT_GETVALUE, index, &value) != 0) return 0.0;
    double d = zrtValueDouble(&value);
    zrtValueClear(&value);
    return d;
}

int32_t putNumber(AREA* lpa, uint32_t index, double value, uint32_t len, uint32_t dec) {
    DBFVALUE v{};
    zrtValueNumber(&v, value, len, dec);
    return call<DBFM_FIELDVALUE>(lpa, SLOT_PUTVALUE, index, &v);
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::string fixture(const std::string& name) {
    return std::string(ZEPHDBF_FIXTURES_DIR) + "/" + name;
}

std::string buildPath(const std::string& name) {
    return std::string(ZEPHDBF_BUILD_DIR) + "/" + name;
}

}  // namespace zt
