// The error method: the last error is kept per work area with its own copy of the texts, the
// handler decides the answer, and the readable text says what went wrong.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "generic_tables.h"

namespace {

using zt::call;

// Zeroes the request and copies the path into its own buffer, so the path string may go away
// afterwards. snprintf cuts a path that is too long and still terminates it.
DBFOPENINFO requestFor(AREA* lpa, const std::string& path) {
    DBFOPENINFO info{};
    info.uiDriverIndex = lpa->uiDriverIndex;
    std::snprintf(info.szFileName, sizeof info.szFileName, "%s", path.c_str());
    return info;
}

// The area must keep the report after the open has returned, and it must stay untouched by a
// failure in another area.
TEST(Errors, FailedOpenIsKeptAndReadable) {
    zt::TempDir dir;
    AREA* lpa = zt::newArea();
    ASSERT_NE(lpa, nullptr);
    const std::string path = dir.file("cust.dbf");
    DBFOPENINFO info = requestFor(lpa, path);
    // The open goes through the area's method slot, where 0 means success.
    EXPECT_NE(call<DBFM_OPEN>(lpa, SLOT_OPEN, &info), 0);

    const DBFERROR* error = zrtLastError(lpa);
    EXPECT_EQ(error->uiSubCode, 1101u);
    EXPECT_EQ(error->uiGenCode, 21u);
    EXPECT_EQ(error->uiOsCode, uint32_t(ENOENT));
    EXPECT_EQ(error->uiSeverity, 2u);
    // Building a std::string from a null pointer is undefined, so a missing file text stops the
    // test first.
    ASSERT_NE(error->lpszFile, nullptr);
    EXPECT_EQ(std::string(error->lpszFile), path);
    EXPECT_EQ(std::string(zrtLastErrorText(lpa)),
              "cannot open " + path + ": No such file or directory (1101/21)");

    // The kept file text is a copy: another open overwrites the host's name, not the record.
    AREA* other = zt::newArea();
    DBFOPENINFO elsewhere = requestFor(other, dir.file("another-name.dbf"));
    EXPECT_NE(call<DBFM_OPEN>(other, SLOT_OPEN, &elsewhere), 0);
    EXPECT_EQ(std::string(zrtLastError(lpa)->lpszFile), path);
    // Asked without an area, the text is that of the latest report, which the other area made.
    EXPECT_NE(std::string(zrtLastErrorText(nullptr)).find("another-name.dbf"), std::string::npos);

    // Clearing resets the code and leaves an empty text, not a null pointer, so callers can print
    // it unchecked.
    zrtClearError(lpa);
    EXPECT_EQ(zrtLastError(lpa)->uiSubCode, 0u);
    EXPECT_STREQ(zrtLastErrorText(lpa), "");
    zrtAreaRelease(other);
    zrtAreaRelease(lpa);
}

// One report and the sentence expected for it. The operation has two uses: a function name ends up
// after "in", while a reason such as "the field has length 0" follows a colon. EBUSY gets its own
// wording in place of the system's, and an unknown code still gives its numbers.
struct TextCase {
    uint32_t sub, gen, os;
    const char* file;
    const char* operation;
    const char* text;
};

TEST(Errors, ReadableTexts) {
    const TextCase cases[] = {
        {1125, 39, 0, "/x/t.dbf", nullptr, "/x/t.dbf: table is read-only (1125/39)"},
        {1110, 23, EIO, "/x/t.dbf", nullptr,
         "cannot read a record of /x/t.dbf: Input/output error (1110/23)"},
        {21, 1033, 0, nullptr, "_dbfOpen", "out of memory in _dbfOpen (21/1033)"},
        {1120, 20, 0, "/x/t.dbf", "the field has length 0",
         "cannot define the fields of /x/t.dbf: the field has length 0 (1120/20)"},
        {1209, 11, 0, nullptr, "_dbfSort",
         "sort engine refused a batch of records in _dbfSort (1209/11)"},
        {1101, 21, EBUSY, "/x/t.dbf", nullptr,
         "cannot open /x/t.dbf: in use by another program (1101/21)"},
        {1105, 20, EBUSY, "/x/t.dbt", nullptr,
         "cannot create /x/t.dbt: in use by another program (1105/20)"},
        {4242, 77, 0, nullptr, nullptr, "error (4242/77)"},
    };
    AREA* lpa = zt::newArea();
    // The table stores methods under a common type, so the pointer is cast back to the error
    // method's own signature before it is called.
    auto errorMethod = reinterpret_cast<DBFM_ERROR>(zrtParentMethod(SLOT_ERROR));
    for (const TextCase& c : cases) {
        // The file text lives in a buffer that is gone after the report.
        char file[64] = {};
        if (c.file != nullptr) std::snprintf(file, sizeof file, "%s", c.file);
        DBFERROR error{};
        error.uiSubCode = c.sub;
        error.uiGenCode = c.gen;
        error.uiOsCode = c.os;
        error.lpszFile = c.file != nullptr ? file : nullptr;
        // The string belongs to the test and is released right after the report, so the readable
        // text below can only come from what the record kept.
        error.lpOperation = c.operation != nullptr ? zrtStrFromText(c.operation) : nullptr;
        // With no handler set, the error method answers 1.
        EXPECT_EQ(errorMethod(lpa, &error, 0), 1);
        zrtStrRelease(error.lpOperation);
        // Overwrites the name but leaves the last byte as terminator. A record that had kept the
        // pointer would now show a row of X in its text.
        std::memset(file, 'X', sizeof file - 1);
        EXPECT_STREQ(zrtLastErrorText(lpa), c.text);
    }
    // A report without any code keeps the error that tells more.
    DBFERROR empty{};
    // Severity alone is no code, so this report is answered but not kept. The text still expected
    // is that of the last table entry, which ties this check to the order of the cases.
    empty.uiSeverity = 2;
    EXPECT_EQ(errorMethod(lpa, &empty, 0), 1);
    EXPECT_STREQ(zrtLastErrorText(lpa), "error (4242/77)");
    zrtAreaRelease(lpa);
}

TEST(Errors, HandlerDecidesTheAnswer) {
    zt::TempDir dir;
    AREA* lpa = zt::newArea();
    // The probe is registered by address and must live until the handler can no longer be called.
    // Here the area is released before the probe goes out of scope.
    gt::HandlerProbe probe;
    probe.answer = 5;
    zrtSetErrorHandler(lpa, &gt::HandlerProbe::handle, &probe);
    DBFOPENINFO info = requestFor(lpa, dir.file("missing.dbf"));
    // The handler's answer travels back through the error method and becomes the result of the
    // open.
    EXPECT_EQ(call<DBFM_OPEN>(lpa, SLOT_OPEN, &info), 5);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.last.uiSubCode, 1101u);

    // A handler set for the process serves areas without their own.
    AREA* other = zt::newArea();
    gt::HandlerProbe processProbe;
    processProbe.answer = 9;
    // A null area sets the handler for the whole process.
    zrtSetErrorHandler(nullptr, &gt::HandlerProbe::handle, &processProbe);
    DBFOPENINFO again = requestFor(other, dir.file("missing.dbf"));
    EXPECT_EQ(call<DBFM_OPEN>(other, SLOT_OPEN, &again), 9);
    EXPECT_EQ(processProbe.calls, 1);
    // The first probe still counts one call, so the handler of one area is not asked about errors
    // of another.
    EXPECT_EQ(probe.calls, 1);
    // The process handler outlasts the areas, and it points to a local probe. Left in place, it
    // would be called by later tests after that probe is gone.
    zrtSetErrorHandler(nullptr, nullptr, nullptr);
    zrtAreaRelease(other);
    zrtAreaRelease(lpa);
}

TEST(Errors, UnsupportedSlotsRefuseCleanly) {
    const DBFMETHOD* table = zrtParentMethods();
    // Every slot has to be filled, because callers go through the table without testing for null.
    for (uint32_t slot = 0; slot < DBF_METHOD_COUNT; ++slot) {
        EXPECT_NE(table[slot], nullptr) << "slot " << slot;
        EXPECT_EQ(zrtParentMethod(slot), table[slot]);
    }
    // One past the last slot still gives a method and not a null pointer, so a wrong slot number
    // does not end in a call through null.
    EXPECT_NE(zrtParentMethod(DBF_METHOD_COUNT), nullptr);

    AREA* lpa = zt::newArea();
    // Slot 13 has no generic meaning; the parent's append neither.
    EXPECT_EQ(reinterpret_cast<DBFM_AREA>(zrtParentMethod(13))(lpa), 1);
    EXPECT_EQ(zrtLastError(lpa)->uiSubCode, uint32_t(ZRT_SUB_UNSUPPORTED));
    // The detail carries the slot number, which tells refusals of different slots apart although
    // they share one subcode.
    EXPECT_EQ(zrtLastError(lpa)->uiDetail, 13u);
    // The cast has to match the slot's signature: append takes a number besides the area, unlike
    // the slot above.
    EXPECT_EQ(reinterpret_cast<DBFM_LONG>(zrtParentMethod(SLOT_APPEND))(lpa, 1), 1);
    EXPECT_STREQ(zrtLastErrorText(lpa), "append is not supported by this work area (1301/30)");

    // An answer of 0 cannot pass for success.
    gt::HandlerProbe probe;
    probe.answer = 0;
    zrtSetErrorHandler(lpa, &gt::HandlerProbe::handle, &probe);
    // The handler's 0 is turned into -1, since a caller would read 0 as a finished pack.
    EXPECT_EQ(reinterpret_cast<DBFM_AREA>(zrtParentMethod(SLOT_PACK))(lpa), -1);
    zrtAreaRelease(lpa);
}

}  // namespace
