// The driver frame: registration, the method table, work-area size and name, and the
// exported entry points.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "support/test_host.h"

namespace {

// The driver library as the host loaded it (dlopen hands back the same library).
void* driverLibrary() {
    // Called for its effect: the host has to load and register the driver first, so that the
    // lookups below reach the same library and the same variables.
    zt::driverIndex();
    static void* library = dlopen(ZEPHDBF_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
    return library;
}

// dlsym gives null for a name the library does not export, and the cast passes that null on to the
// caller.
template <class T>
T symbol(const char* name) {
    return reinterpret_cast<T>(dlsym(driverLibrary(), name));
}

DBFINIT initEntry() {
    return symbol<DBFINIT>("_dbfInit");
}
DBFM_EXIT exitEntry() {
    return symbol<DBFM_EXIT>("_dbfExit");
}
// This is the mangled name of dbf::uiInitCount. The tests read the driver's own counter, so
// renaming the variable or its namespace breaks the lookup.
uint32_t* initCount() {
    return symbol<uint32_t*>("_ZN3dbf11uiInitCountE");
}
// The symbol is an array of method tables with one place for each driver index, so its address
// serves as a pointer to the first entry. Valid indexes run from 0 to DBF_MAX_DRIVERS - 1.
DBFMETHOD** keptTables() {
    return symbol<DBFMETHOD**>("_ZN3dbf15lpParentMethodsE");
}

// A table as the host hands it to the start-up entry: the parent's methods.
struct ParentTable {
    DBFMETHOD slots[DBF_METHOD_COUNT];
    // The start-up entry writes into the table it is given, so each test works on a copy and the
    // host's parent table stays intact.
    ParentTable() { std::memcpy(slots, zrtParentMethods(), sizeof slots); }
};

const uint32_t kFreeIndex = 1000;     // indexes the host's registrations do not reach
const uint32_t kRefusedIndex = 1010;  // never registered

// Version 769 is one below the lowest accepted version, 770. A refusal has to fill in the error,
// leave the caller's table byte for byte as it was and keep no copy under the index.
TEST(Registration, RefusesAnOlderHost) {
    ParentTable table;
    ParentTable before;
    DBFERROR error{};
    EXPECT_EQ(initEntry()(769, table.slots, 0, kRefusedIndex, &error), -1);
    EXPECT_STREQ(error.lpszSystem, "DBF");
    EXPECT_EQ(error.uiSubCode, 1115u);
    EXPECT_EQ(error.uiGenCode, 21u);
    EXPECT_EQ(error.uiFlags5, 1u);
    EXPECT_STREQ(error.lpszFile, "ZEPHDBF.RDD");
    EXPECT_EQ(error.uiSeverity, 0u);
    EXPECT_EQ(error.uiOsCode, 0u);
    EXPECT_EQ(error.lpOperation, nullptr);
    EXPECT_EQ(std::memcmp(table.slots, before.slots, sizeof table.slots), 0);
    EXPECT_EQ(keptTables()[kRefusedIndex], nullptr);
}

TEST(Registration, RefusesADriverIndexOutsideTheKeptTables) {
    ParentTable table;
    DBFERROR error{};
    uint32_t count = *initCount();
    // The version is acceptable, so the refusal comes from the index alone: DBF_MAX_DRIVERS is the
    // first one past the end of the array.
    EXPECT_EQ(initEntry()(770, table.slots, 0, DBF_MAX_DRIVERS, &error), -1);
    EXPECT_EQ(error.uiSubCode, 1115u);
    EXPECT_EQ(*initCount(), count);
}

TEST(Registration, AcceptedHostGetsTheMergedTable) {
    // There is no upper limit on the version. The largest unsigned value would be refused if it
    // were compared as a signed number, where it is -1.
    for (uint32_t version : {770u, 771u, 0xFFFFFFFFu}) {
        ParentTable table;
        DBFERROR error{};
        ASSERT_EQ(initEntry()(version, table.slots, 0, kFreeIndex, &error), 0) << version;
        EXPECT_EQ(table.slots[SLOT_OPEN], symbol<DBFMETHOD>("_dbfOpen"));
        // Slots the driver does not fill keep the parent's method, as the error slot shows.
        EXPECT_EQ(table.slots[SLOT_ERROR], zrtParentMethods()[SLOT_ERROR]);
        EXPECT_EQ(table.slots[SLOT_EXIT], symbol<DBFMETHOD>("_dbfExit"));
        // The kept copy is the parent's table as it stood on entry.
        ASSERT_NE(keptTables()[kFreeIndex], nullptr);
        EXPECT_EQ(keptTables()[kFreeIndex][SLOT_OPEN], zrtParentMethods()[SLOT_OPEN]);
        EXPECT_EQ(error.uiSubCode, 0u);
        // The 7 is neither of the possible answers, so a 0 afterwards was written by the exit.
        uint32_t last = 7;
        // Each accepted registration is matched by an exit, which brings the count back before the
        // next pass uses the same index.
        EXPECT_EQ(exitEntry()(&last), 0);
        EXPECT_EQ(last, 0u);  // the host's own registrations remain
    }
}

// Two more registrations, then as many exits as there are registrations: only the last exit
// says so and frees every kept table. Exits with the number of the first failed check.
[[noreturn]] void endEveryRegistration() {
    ParentTable a;
    ParentTable b;
    DBFERROR error{};
    // The host's own registrations count too. With one of them there are three in all: the loop
    // makes two exits that report 0, and the third reports 1.
    uint32_t others = *initCount();
    if (initEntry()(770, a.slots, 0, kFreeIndex, &error) != 0) _exit(10);
    if (initEntry()(770, b.slots, 0, kFreeIndex + 1, &error) != 0) _exit(11);
    uint32_t shutdowns = zrtShutdownCount();
    uint32_t last = 9;
    for (uint32_t i = 0; i < others + 1; ++i) {
        if (exitEntry()(&last) != 0 || last != 0) _exit(12);
        // A kept table has to survive every exit but the last, even though its own registration
        // may be among those already ended.
        if (keptTables()[kFreeIndex] == nullptr) _exit(13);
    }
    if (exitEntry()(&last) != 0 || last != 1) _exit(14);
    // The last exit also shuts the runtime down, exactly once.
    if (zrtShutdownCount() != shutdowns + 1) _exit(15);
    for (uint32_t i = 0; i < DBF_MAX_DRIVERS; ++i)
        if (keptTables()[i] != nullptr) _exit(16);
    // _exit leaves at once, without running exit handlers or static destructors on a driver that
    // has already been shut down.
    _exit(0);
}

// In a process of its own, so that the count of registrations can come back to 0.
TEST(Registration, LastExitFreesEveryKeptTable) {
    // Loading first puts the library and the host's registrations in place before the test process
    // starts.
    driverLibrary();
    EXPECT_EXIT(endEveryRegistration(), ::testing::ExitedWithCode(0), "");
}

// Byte 0 of a record is the deletion flag, so a new area starts with a length of 1 and the first
// field is placed at offset 1.
TEST(WorkArea, NewStartsTheRecordAfterTheDeletionFlag) {
    AREA* lpa = zt::newArea();
    ASSERT_NE(lpa, nullptr);
    EXPECT_EQ(zt::dbf(lpa)->uiRecordLen, 1u);
    uint32_t size = 0;
    EXPECT_EQ(zt::call<DBFM_COUNT>(lpa, SLOT_STRUCTSIZE, &size), 0);
    EXPECT_EQ(size, sizeof(DBFAREA));
    zrtAreaRelease(lpa);
}

// The buffer is larger than the name and filled with a marker. Three letters and a zero are
// written, and the fifth byte still holding 0x55 shows that nothing went beyond them.
TEST(WorkArea, SystemNameIsFourBytes) {
    AREA* lpa = zt::newArea();
    ASSERT_NE(lpa, nullptr);
    char name[8];
    std::memset(name, 0x55, sizeof name);
    EXPECT_EQ(zt::call<DBFM_SYSNAME>(lpa, SLOT_SYSNAME, name), 0);
    EXPECT_EQ(std::memcmp(name, "DBF\0", 4), 0);
    EXPECT_EQ(name[4], 0x55);
    zrtAreaRelease(lpa);
}

TEST(WorkArea, ReleaseFreesTheKeptTableOfItsIndexOnly) {
    AREA* lpa = zt::newArea();
    ASSERT_NE(lpa, nullptr);
    // The index is copied out because the area is gone after the release.
    uint32_t own = lpa->uiDriverIndex;
    ASSERT_NE(own, 0u);
    ASSERT_NE(keptTables()[own], nullptr);
    EXPECT_EQ(zrtAreaRelease(lpa), 0);
    EXPECT_EQ(keptTables()[own], nullptr);

    // A work area that carries index 0 frees nothing.
    AREA* other = zt::newArea();
    ASSERT_NE(other, nullptr);
    uint32_t kept = other->uiDriverIndex;
    DBFMETHOD* table = keptTables()[kept];
    DBFMETHOD* table0 = keptTables()[0];
    other->uiDriverIndex = 0;
    // Calling the method directly, and not the host's release, leaves the area itself in
    // existence. Its index can therefore be put back below for the real release.
    EXPECT_EQ(zt::call<DBFM_AREA>(other, SLOT_RELEASE), 0);
    EXPECT_EQ(keptTables()[kept], table);
    EXPECT_EQ(keptTables()[0], table0);
    other->uiDriverIndex = kept;
    zrtAreaRelease(other);
}

// Every entry point the host and derived drivers look up by name.
TEST(Exports, EveryMethodIsExportedUnderItsName) {
    const char* names[] = {
        "_dbfInit",
        "RDDINIT",
        "_dbfPlaceRec",
        "_dbfExit",
        "_dbfNew",
        "_dbfRelease",
        "_dbfStructSize",
        "_dbfSysName",
        "_dbfSetFieldExtent",
        "_dbfAddField",
        "_dbfReadDBHeader",
        "_dbfWriteDBHeader",
        "_dbfOpen",
        "_dbfCreate",
        "_dbfFlush",
        "_dbfClose",
        "_dbfInfo",
        "_dbfFieldInfo",
        "_dbfReccount",
        "_dbfBof",
        "_dbfEof",
        "_dbfFound",
        "_dbfGoto",
        "_dbfGotoId",
        "_dbfGoTop",
        "_dbfGoBottom",
        "_dbfSkip",
        "_dbfSkipRaw",
        "_dbfRecno",
        "_dbfGoHot",
        "_dbfGoCold",
        "_dbfDelete",
        "_dbfRecall",
        "_dbfDeleted",
        "_dbfGetRec",
        "_dbfPutRec",
        "_dbfTransRec",
        "_dbfRecInfo",
        "_dbfChildEnd",
        "_dbfChildStart",
        "_dbfChildSync",
        "_dbfForceRel",
        "_dbfSetFilter",
        "_dbfOrderCondition",
        "_dbfOrderInfo",
        "_dbfGetValue",
        "_dbfGetVarLen",
        "_dbfGetValueFile",
        "_dbfPutValue",
        "_dbfPutValueFile",
        "_dbfCreateMemFile",
        "_dbfOpenMemFile",
        "_dbfCloseMemFile",
        "_dbfLock",
        "_dbfUnlock",
        "_dbfAppend",
        "_dbfAppendLock",
        "_dbfHeaderLock",
        "_dbfPack",
        "_dbfPackRec",
        "_dbfZap",
        "_dbfSort",
    };
    // The number guards against a name dropped from the list by accident, and has to be changed
    // together with the list.
    ASSERT_EQ(sizeof names / sizeof names[0], 59u + 3u);

    // nm lists the dynamic symbols the library itself defines, which are the ones a lookup by name
    // can find.
    std::string command = std::string("nm -D --defined-only ") + ZEPHDBF_DRIVER_PATH;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char address[64], kind[8], name[400];
        // Each width is one less than its array, leaving room for the closing zero. Only code
        // symbols (T) and weak ones (W) are kept, so data with a matching name does not count.
        if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3 &&
            (kind[0] == 'T' || kind[0] == 'W'))
            exported.insert(name);
    }
    // A failed nm is reported here, before its missing output could look like missing exports.
    ASSERT_EQ(pclose(pipe), 0);
    for (const char* name : names) EXPECT_TRUE(exported.count(name)) << name;
    // Both names lead to the same function, so a host may use either.
    EXPECT_EQ(symbol<void*>("RDDINIT"), symbol<void*>("_dbfInit"));
}

}  // namespace
