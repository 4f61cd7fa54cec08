// Object fields of a table: the store beside it, the shared object counter, replacing,
// numbers the count does not cover, a host without object support, failed saves, and the
// store as other readers see it.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <filesystem>

#include "../storage/storage_test_util.h"
#include "support/test_host.h"

using namespace st;

namespace {

constexpr uint32_t kPhoto = 1, kLogo = 2;
const std::vector<zt::FieldSpec> kFields = {
    {"NAME", 'C', 10}, {"PHOTO", 'O', 10}, {"LOGO", 'O', 10}};

std::string storeOf(const std::string& table) {
    return table.substr(0, table.size() - 3) + "DFL";
}

int32_t putObject(AREA* lpa, uint32_t index, HostObject* object) {
    DBFVALUE v{};
    zrtValueObject(&v, object);
    int32_t r = zt::call<DBFM_FIELDVALUE>(lpa, SLOT_PUTVALUE, index, &v);
    zrtValueClear(&v);
    return r;
}

int32_t putBlob(AREA* lpa, uint32_t index, const std::string& type,
                const std::vector<uint8_t>& bytes) {
    HostObject* blob = zrtBlobNew(type.c_str(), bytes.data(), bytes.size());
    int32_t r = putObject(lpa, index, blob);
    zrtObjectRelease(blob);
    return r;
}

// The object of a field: its type text and bytes; "" and {} for the empty object.
struct Read {
    uint32_t type = 0;
    bool empty = true;
    std::string typeText;
    std::vector<uint8_t> bytes;
    std::string text;  // for a string value
};

Read getField(AREA* lpa, uint32_t index) {
    DBFVALUE v{};
    Read out;
    EXPECT_EQ(zt::call<DBFM_FIELDVALUE>(lpa, SLOT_GETVALUE, index, &v), 0);
    out.type = v.uiType;
    if (v.uiType == DBF_T_OBJECT && v.ulValue != 0) {
        auto* o = reinterpret_cast<HostObject*>(v.ulValue);
        out.empty = false;
        out.typeText = zrtObjectTypeText(o);
        size_t n = 0;
        const uint8_t* b = zrtBlobBytes(o, &n);
        out.bytes.assign(b, b + n);
    } else if (v.uiType == DBF_T_STRING) {
        auto* s = reinterpret_cast<HostString*>(v.ulValue);
        out.text.assign(zrtStrText(s), zrtStrLen(s));
    }
    zrtValueClear(&v);
    return out;
}

std::string fieldText(AREA* lpa, uint32_t index) {
    uint8_t* rec = nullptr;
    EXPECT_EQ(zt::call<DBFM_GETREC>(lpa, SLOT_GETREC, &rec), 0);
    return std::string(reinterpret_cast<char*>(rec) + zt::dbf(lpa)->lpulFieldOffset[index], 10);
}

void appendRecord(AREA* lpa) {
    ASSERT_EQ(zt::call<DBFM_LONG>(lpa, SLOT_APPEND, 1), 0);
}
void go(AREA* lpa, uint32_t rec) {
    ASSERT_EQ(zt::call<DBFM_ULONG>(lpa, SLOT_GOTO, uint32_t(rec)), 0);
}

uint32_t countIn(const std::string& store) {
    Stg root;
    std::vector<uint8_t> bytes;
    if (openDoc(store, STGM_TRANSACTED | STGM_SHARE_DENY_NONE, root) != 0 ||
        !getStream(root.p, "Number of Substorages", bytes) || bytes.size() != 4)
        return UINT32_MAX;
    uint32_t n;
    std::memcpy(&n, bytes.data(), 4);
    return n;
}

std::map<std::string, int64_t> treeOf(const std::string& store) {
    Stg root;
    if (openDoc(store, STGM_TRANSACTED | STGM_SHARE_DENY_NONE, root) != 0) return {};
    return listTree(root.p);
}

const std::string kBlank(10, ' ');

TEST(ObjectField, NewStoreHoldsOnlyTheCount) {
    zt::TempDir dir;
    std::string table = dir.file("CUST.DBF");
    AREA* lpa = zt::createTable(table, kFields);
    ASSERT_NE(lpa, nullptr);
    zt::closeArea(lpa);
    std::string store = storeOf(table);
    const std::map<std::string, int64_t> only = {{"Number of Substorages", 4}};
    EXPECT_EQ(treeOf(store), only);
    EXPECT_EQ(countIn(store), 0u);
    std::string error;
    EXPECT_EQ(listWithOlefile(store, &error), only) << error;
    EXPECT_EQ(listWithGsf(store, &error), only) << error;
    EXPECT_EQ(catWithOlefile(store, "Number of Substorages"), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(ObjectField, OneCounterServesAllObjectFields) {
    zt::TempDir dir;
    std::string table = dir.file("CUST.DBF");
    AREA* lpa = zt::createTable(table, kFields);
    ASSERT_NE(lpa, nullptr);
    appendRecord(lpa);
    ASSERT_EQ(putBlob(lpa, kPhoto, "Picture", pattern(300, 1)), 0);
    EXPECT_EQ(fieldText(lpa, kPhoto), "         1");
    appendRecord(lpa);
    ASSERT_EQ(putBlob(lpa, kLogo, "Package", pattern(5000, 2)), 0);
    EXPECT_EQ(fieldText(lpa, kLogo), "         2");
    EXPECT_EQ(fieldText(lpa, kPhoto), kBlank);
    // Nothing reaches the store's file before the table is closed.
    EXPECT_EQ(countIn(storeOf(table)), 0u);
    zt::closeArea(lpa);

    std::string store = storeOf(table);
    EXPECT_EQ(countIn(store), 2u);
    const std::map<std::string, int64_t> tree = {
        {"Number of Substorages", 4}, {"LOGO2", -1},  {"LOGO2/Contents", 5000},
        {"LOGO2/TypeText", 7},        {"PHOTO1", -1}, {"PHOTO1/Contents", 300},
        {"PHOTO1/TypeText", 7}};
    EXPECT_EQ(treeOf(store), tree);
    std::string error;
    EXPECT_EQ(listWithOlefile(store, &error), tree) << error;
    EXPECT_EQ(listWithGsf(store, &error), tree) << error;

    lpa = zt::openTable(table);
    ASSERT_NE(lpa, nullptr);
    go(lpa, 1);
    Read photo = getField(lpa, kPhoto);
    EXPECT_EQ(photo.typeText, "Picture");
    EXPECT_EQ(photo.bytes, pattern(300, 1));
    EXPECT_TRUE(getField(lpa, kLogo).empty);
    DBFVALUE kind{};
    ASSERT_EQ(zt::call<DBFM_FIELDINFO>(lpa, SLOT_FIELDINFO, kPhoto, 102u, &kind), 0);
    ASSERT_EQ(kind.uiType, uint32_t(DBF_T_STRING));
    EXPECT_STREQ(zrtStrText(reinterpret_cast<HostString*>(kind.ulValue)), "Picture");
    zrtValueClear(&kind);
    go(lpa, 2);
    EXPECT_EQ(getField(lpa, kLogo).bytes, pattern(5000, 2));
    zt::closeArea(lpa);
}

TEST(ObjectField, ReplacingAnObjectKeepsItsNumber) {
    zt::TempDir dir;
    std::string table = dir.file("CUST.DBF");
    AREA* lpa = zt::createTable(table, kFields);
    ASSERT_NE(lpa, nullptr);
    appendRecord(lpa);
    ASSERT_EQ(putBlob(lpa, kPhoto, "Picture", pattern(100, 1)), 0);
    ASSERT_EQ(putBlob(lpa, kPhoto, "Sound", pattern(9000, 3)), 0);
    EXPECT_EQ(fieldText(lpa, kPhoto), "         1");
    Read again = getField(lpa, kPhoto);
    EXPECT_EQ(again.typeText, "Sound");
    EXPECT_EQ(again.bytes, pattern(9000, 3));
    zt::closeArea(lpa);
    EXPECT_EQ(countIn(storeOf(table)), 1u);
    EXPECT_EQ(treeOf(storeOf(table)), (std::map<std::string, int64_t>{{"Number of Substorages", 4},
                                                                      {"PHOTO1", -1},
                                                                      {"PHOTO1/Contents", 9000},
                                                                      {"PHOTO1/TypeText", 5}}));
}

// An object one byte larger than a stream of the store can hold, its bytes copied from
// untouched zero pages so that only the object itself takes memory.
HostObject* tooLargeForTheStore() {
    const size_t size = size_t(1) << 31;
    void* zeros = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (zeros == MAP_FAILED) return nullptr;
    HostObject* object = zrtBlobNew("Huge", zeros, size);
    munmap(zeros, size);
    return object;
}

// A replacing object the store cannot take fails the put and leaves the field and the object
// it held as they were, also once the close has committed the store.
TEST(ObjectField, AReplacementTheStoreCannotTakeKeepsTheOldObject) {
    HostObject* huge = tooLargeForTheStore();
    if (huge == nullptr) GTEST_SKIP() << "no memory for an object of 2 GiB";
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared" : "exclusive");
        zt::TempDir dir;
        std::string table = dir.file("CUST.DBF");
        AREA* lpa = zt::createTable(table, kFields);
        ASSERT_NE(lpa, nullptr);
        appendRecord(lpa);
        // Large enough that after the close its bytes lie in the store's file, not in memory.
        ASSERT_EQ(putBlob(lpa, kPhoto, "Picture", pattern(6000, 4)), 0);
        zt::closeArea(lpa);
        const auto before = treeOf(storeOf(table));

        lpa = zt::openTable(table, shared);
        ASSERT_NE(lpa, nullptr);
        go(lpa, 1);
        DBFLOCKINFO lock{};
        lock.itemId.uiType = DBF_T_NIL;
        lock.uiMethod = DBF_LOCK_EXCLUSIVE;
        if (shared) {
            ASSERT_EQ(zt::call<DBFM_LOCK>(lpa, SLOT_LOCK, &lock), 0);
        }
        EXPECT_NE(putObject(lpa, kPhoto, huge), 0);
        EXPECT_NE(std::string(zrtLastErrorText(nullptr))
                      .find("record 1, field PHOTO: its new object could not be stored; the "
                            "field is unchanged"),
                  std::string::npos)
            << zrtLastErrorText(nullptr);
        EXPECT_EQ(fieldText(lpa, kPhoto), "         1");
        EXPECT_EQ(getField(lpa, kPhoto).bytes, pattern(6000, 4));
        EXPECT_EQ(zt::call<DBFM_AREA>(lpa, SLOT_CLOSE), 0);
        zrtAreaRelease(lpa);

        EXPECT_EQ(treeOf(storeOf(table)), before);
        lpa = zt::openTable(table);
        ASSERT_NE(lpa, nullptr);
        go(lpa, 1);
        Read kept = getField(lpa, kPhoto);
        EXPECT_EQ(kept.typeText, "Picture");
        EXPECT_EQ(kept.bytes, pattern(6000, 4));
        zt::closeArea(lpa);
    }
    zrtObjectRelease(huge);
}

// A shared replace whose commit fails is undone, also when the store cannot be read again
// right away: the replacing object never reaches the store, neither with the next object
// nor at close, and the record keeps the object it held.
TEST(ObjectField, ASharedReplaceThatCannotBeCommittedNeverLandsLater) {
    zt::TempDir dir;
    std::string table = dir.file("CUST.DBF");
    AREA* lpa = zt::createTable(table, kFields);
    ASSERT_NE(lpa, nullptr);
    appendRecord(lpa);
    ASSERT_EQ(putBlob(lpa, kPhoto, "Picture", pattern(6000, 4)), 0);
    appendRecord(lpa);
    zt::closeArea(lpa);

    lpa = zt::openTable(table, true);
    ASSERT_NE(lpa, nullptr);
    DBFLOCKINFO lock{};
    lock.itemId.uiType = DBF_T_NIL;
    lock.uiMethod = DBF_LOCK_EXCLUSIVE;
    ASSERT_EQ(zt::call<DBFM_LOCK>(lpa, SLOT_LOCK, &lock), 0);
    go(lpa, 1);
    zrtFaultInject("write", 1, ENOSPC);  // the commit's new file
    zrtFaultInject("stat", 1, EIO);      // the store read again to undo the replace
    EXPECT_NE(putBlob(lpa, kPhoto, "Sound", pattern(100, 7)), 0);
    zrtFaultInject("write", 0, 0);
    zrtFaultInject("stat", 0, 0);
    EXPECT_EQ(fieldText(lpa, kPhoto), "         1");
    go(lpa, 2);
    ASSERT_EQ(zt::call<DBFM_LOCK>(lpa, SLOT_LOCK, &lock), 0);
    ASSERT_EQ(putBlob(lpa, kLogo, "Package", {2}), 0) << zrtLastErrorText(nullptr);
    go(lpa, 1);
    EXPECT_EQ(getField(lpa, kPhoto).bytes, pattern(6000, 4));
    EXPECT_EQ(zt::call<DBFM_AREA>(lpa, SLOT_CLOSE), 0);
    zrtAreaRelease(lpa);

    lpa = zt::openTable(table);
    ASSERT_NE(lpa, nullptr);
    go(lpa, 1);
    Read kept = getField(lpa, kPhoto);
    EXPECT_EQ(kept.typeText, "Picture");
    EXPECT_EQ(kept.bytes, pattern(6000, 4));
    go(lpa, 2);
    EXPECT_EQ(getField(lpa, kLogo).bytes, std::vector<uint8_t>{2});
    zt::closeArea(lpa);
}

// Object 23 of A1 and object 3 of A12 would both be named A123: the later one takes the next
// number whose name is free, and each record keeps its own object.
TEST(ObjectField, SubStorageNamesNeverCollideBetweenFields) {
    zt::TempDir dir;
    std::string table = dir.file("NAMES.DBF");
    constexpr uint32_t kA1 = 0, kA12 = 1;
    AREA* lpa = zt::createTable(table, {{"A1", 'O', 10}, {"A12", 'O', 10}});
    ASSERT_NE(lpa, nullptr);
    auto put = [&](uint32_t rec, uint32_t field) {
        go(lpa, rec);
        ASSERT_EQ(putBlob(lpa, field, "T", pattern(50, rec * 2 + field)), 0);
    };
    for (uint32_t rec = 1; rec <= 23; ++rec) appendRecord(lpa);
    put(1, kA1);
    put(2, kA1);
    put(3, kA12);
    EXPECT_EQ(fieldText(lpa, kA12), "         3");
    for (uint32_t rec = 4; rec <= 23; ++rec) put(rec, kA1);
    EXPECT_EQ(fieldText(lpa, kA1), "        24");
    zt::closeArea(lpa);
    EXPECT_EQ(countIn(storeOf(table)), 24u);

    lpa = zt::openTable(table);
    ASSERT_NE(lpa, nullptr);
    go(lpa, 3);
    EXPECT_EQ(getField(lpa, kA12).bytes, pattern(50, 3 * 2 + kA12));
    go(lpa, 23);
    EXPECT_EQ(getField(lpa, kA1).bytes, pattern(50, 23 * 2 + kA1));
    zt::closeArea(lpa);
}

// Writes the object field's ten bytes of record 1 straight into the table file.
void patchField(const std::string& table, AREA* lpa, uint32_t index, const std::string& text) {
    uint32_t at = zt::dbf(lpa)->uiHeaderLen + zt::dbf(lpa)->lpulFieldOffset[index];
    zt::closeArea(lpa);
    auto bytes = zt::readFile(table);
    std::memcpy(&bytes[at], text.data(), 10);
    zt::writeFile(table, bytes);
}

TEST(ObjectField, ANumberPastTheCountIsNoObject) {
    zt::TempDir dir;
    std::string table = dir.file("CUST.DBF");
    AREA* lpa = zt::createTable(table, kFields);
    ASSERT_NE(lpa, nullptr);
    appendRecord(lpa);
    ASSERT_EQ(putBlob(lpa, kLogo, "A", {1}), 0);
    ASSERT_EQ(putBlob(lpa, kPhoto, "B", {2}), 0);
    EXPECT_EQ(fieldText(lpa, kPhoto), "         2");
    zt::call<DBFM_AREA>(lpa, SLOT_GOCOLD);
    patchField(table, lpa, kPhoto, "         7");

    lpa = zt::openTable(table);
    ASSERT_NE(lpa, nullptr);
    go(lpa, 1);
    Read r = getField(lpa, kPhoto);
    EXPECT_EQ(r.type, uint32_t(DBF_T_OBJECT));
    EXPECT_TRUE(r.empty);
    // A number a record holds is never handed out again, even one past the count.
    ASSERT_EQ(putBlob(lpa, kPhoto, "C", {3}), 0);
    EXPECT_EQ(fieldText(lpa, kPhoto), "         8");
    zt::closeArea(lpa);
    EXPECT_EQ(countIn(storeOf(table)), 8u);
}

// An exclusive table commits its store at close. When that commit fails, the close says so,
// and the records lose the numbers of the objects that never reached the store again: they
// hold no object, as before the puts, and no number is left for two records to share.
TEST(ObjectField, AStoreCommitFailingAtCloseLeavesNoNumberToShare) {
    zt::TempDir dir;
    std::string table = dir.file("CUST.DBF");
    AREA* lpa = zt::createTable(table, kFields);
    ASSERT_NE(lpa, nullptr);
    appendRecord(lpa);
    ASSERT_EQ(putBlob(lpa, kPhoto, "Lost", {1}), 0);
    appendRecord(lpa);
    ASSERT_EQ(putBlob(lpa, kLogo, "Lost", {2}), 0);
    // The commit's first step opens the store's file.
    zrtFaultInject("open", 1, ENOSPC);
    EXPECT_NE(zt::call<DBFM_AREA>(lpa, SLOT_CLOSE), 0);
    zrtFaultInject("open", 0, 0);
    zrtAreaRelease(lpa);
    EXPECT_EQ(countIn(storeOf(table)), 0u);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "open after the failed close" : "open after a good close");
        lpa = zt::openTable(table);
        ASSERT_NE(lpa, nullptr);
        go(lpa, 1);
        EXPECT_EQ(fieldText(lpa, kPhoto), "          ");
        EXPECT_TRUE(getField(lpa, kPhoto).empty);
        go(lpa, 2);
        EXPECT_EQ(fieldText(lpa, kLogo), "          ");
        EXPECT_TRUE(getField(lpa, kLogo).empty);
        if (round == 0) {
            appendRecord(lpa);
            ASSERT_EQ(putBlob(lpa, kPhoto, "Kept", {3}), 0);
            EXPECT_EQ(fieldText(lpa, kPhoto), "         1");
        }
        go(lpa, 3);
        EXPECT_EQ(getField(lpa, kPhoto).bytes, std::vector<uint8_t>{3});
        zt::closeArea(lpa);
    }
}

TEST(ObjectField, WithoutObjectSupportReadsGiveTextAndWritesChangeNothing) {
    zt::TempDir dir;
    std::string table = dir.file("CUST.DBF");
    AREA* lpa = zt::createTable(table, kFields);
    ASSERT_NE(lpa, nullptr);
    appendRecord(lpa);
    ASSERT_EQ(putBlob(lpa, kPhoto, "Picture", {1, 2, 3}), 0);
    uint32_t before = zrtSettingSet(ZRT_SET_OBJECTS, 0);
    Read r = getField(lpa, kPhoto);
    ASSERT_EQ(r.type, uint32_t(DBF_T_STRING));
    HostString* empty = zrtValueText(0, DBF_T_OBJECT);
    EXPECT_EQ(r.text, std::string(zrtStrText(empty)) + zrtMessageText(437) + " (Picture)");
    EXPECT_EQ(r.text, "Object (Picture)");
    zrtStrRelease(empty);
    EXPECT_EQ(putBlob(lpa, kPhoto, "Other", {9}), 0);
    EXPECT_EQ(putBlob(lpa, kLogo, "Other", {9}), 0);
    EXPECT_EQ(fieldText(lpa, kPhoto), "         1");
    EXPECT_EQ(fieldText(lpa, kLogo), kBlank);
    zrtSettingSet(ZRT_SET_OBJECTS, before);
    EXPECT_EQ(getField(lpa, kPhoto).bytes, (std::vector<uint8_t>{1, 2, 3}));
    zt::closeArea(lpa);
    EXPECT_EQ(countIn(storeOf(table)), 1u);
}

TEST(ObjectField, AFailedSaveBlanksTheFieldAndKeepsTheCount) {
    zt::TempDir dir;
    std::string table = dir.file("CUST.DBF");
    AREA* lpa = zt::createTable(table, kFields);
    ASSERT_NE(lpa, nullptr);
    appendRecord(lpa);
    ASSERT_EQ(putBlob(lpa, kPhoto, "Picture", {1}), 0);
    // The empty object cannot be saved: the old object is gone and the field refers to none.
    EXPECT_EQ(putObject(lpa, kPhoto, nullptr), 0);
    EXPECT_EQ(fieldText(lpa, kPhoto), kBlank);
    EXPECT_EQ(putObject(lpa, kLogo, nullptr), 0);
    EXPECT_EQ(fieldText(lpa, kLogo), kBlank);
    zt::closeArea(lpa);
    EXPECT_EQ(countIn(storeOf(table)), 1u);
    EXPECT_EQ(treeOf(storeOf(table)),
              (std::map<std::string, int64_t>{{"Number of Substorages", 4}}));
}

TEST(ObjectField, TheStoreIsNamedAsTheMemoFileAndFoundInEitherCase) {
    zt::TempDir dir;
    AREA* lpa = zt::createTable(dir.file("cust.dbf"), kFields);
    ASSERT_NE(lpa, nullptr);
    appendRecord(lpa);
    ASSERT_EQ(putBlob(lpa, kPhoto, "Package", {1, 2, 3}), 0);
    zt::closeArea(lpa);
    EXPECT_TRUE(std::filesystem::exists(dir.file("cust.dfl")));
    // A store of earlier versions and other software, named in the other case, is found.
    std::filesystem::rename(dir.file("cust.dfl"), dir.file("cust.DFL"));
    lpa = zt::openTable(dir.file("cust.dbf"));
    ASSERT_NE(lpa, nullptr);
    EXPECT_EQ(getField(lpa, kPhoto).bytes, (std::vector<uint8_t>{1, 2, 3}));
    zt::closeArea(lpa);
    // Whatever bytes the name holds (here UTF-8), the store lies beside its table.
    const std::string name = "M\xC3\xBCller \xE2\x82\xAC.DBF";
    lpa = zt::createTable(dir.file(name), kFields);
    ASSERT_NE(lpa, nullptr);
    zt::closeArea(lpa);
    EXPECT_TRUE(std::filesystem::exists(dir.file(storeOf(name))));
}

TEST(ObjectField, ObjectsOfEverySizeRoundTrip) {
    const std::vector<size_t> sizes = {0, 1, 4095, 4096, 4097, 5u << 20};
    zt::TempDir dir;
    std::string table = dir.file("SIZES.DBF");
    AREA* lpa = zt::createTable(table, kFields);
    ASSERT_NE(lpa, nullptr);
    for (size_t i = 0; i < sizes.size(); ++i) {
        appendRecord(lpa);
        ASSERT_EQ(putBlob(lpa, kPhoto, "T" + std::to_string(i), pattern(sizes[i], uint32_t(i))), 0);
    }
    zt::closeArea(lpa);
    std::string error;
    auto seen = listWithOlefile(storeOf(table), &error);
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(seen["PHOTO" + std::to_string(i + 1) + "/Contents"], int64_t(sizes[i])) << error;
    lpa = zt::openTable(table, true);
    ASSERT_NE(lpa, nullptr);
    for (size_t i = 0; i < sizes.size(); ++i) {
        go(lpa, uint32_t(i + 1));
        Read r = getField(lpa, kPhoto);
        EXPECT_EQ(r.typeText, "T" + std::to_string(i));
        EXPECT_EQ(r.bytes, pattern(sizes[i], uint32_t(i))) << sizes[i];
    }
    zt::closeArea(lpa);
}

TEST(ObjectField, ADamagedStoreFailsTheOpen) {
    zt::TempDir dir;
    std::string table = dir.file("CUST.DBF");
    AREA* lpa = zt::createTable(table, kFields);
    ASSERT_NE(lpa, nullptr);
    zt::closeArea(lpa);
    auto bytes = zt::readFile(storeOf(table));
    bytes.resize(1000);
    zt::writeFile(storeOf(table), bytes);
    EXPECT_EQ(zt::openTable(table), nullptr);
    std::filesystem::remove(storeOf(table));
    EXPECT_EQ(zt::openTable(table), nullptr);
}

TEST(ObjectField, AnExclusiveTableHoldsItsStoreExclusively) {
    zt::TempDir dir;
    std::string table = dir.file("CUST.DBF");
    AREA* lpa = zt::createTable(table, kFields);
    ASSERT_NE(lpa, nullptr);
    zt::closeArea(lpa);
    lpa = zt::openTable(table);
    ASSERT_NE(lpa, nullptr);
    Stg other;
    EXPECT_NE(openDoc(storeOf(table), STGM_TRANSACTED | STGM_SHARE_DENY_NONE, other), 0);
    zt::closeArea(lpa);
    lpa = zt::openTable(table, true);
    ASSERT_NE(lpa, nullptr);
    EXPECT_EQ(openDoc(storeOf(table), STGM_TRANSACTED | STGM_SHARE_DENY_NONE, other), 0);
    zt::closeArea(lpa);
}

}  // namespace

namespace {

// A program that only read objects of a shared table puts nothing back at close, so it
// cannot put its older view of the store over what another program committed.
TEST(ObjectField, AReaderOfASharedTableKeepsAnotherWritersObjects) {
    zt::TempDir dir;
    std::string table = dir.file("CUST.DBF");
    AREA* lpa = zt::createTable(table, kFields);
    ASSERT_NE(lpa, nullptr);
    appendRecord(lpa);
    zt::closeArea(lpa);
    AREA* reader = zt::openTable(table, true);
    AREA* writer = zt::openTable(table, true);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    go(reader, 1);
    EXPECT_TRUE(getField(reader, kPhoto).empty);
    go(writer, 1);
    DBFLOCKINFO lock{};
    lock.itemId.uiType = DBF_T_NIL;
    lock.uiMethod = DBF_LOCK_EXCLUSIVE;
    ASSERT_EQ(zt::call<DBFM_LOCK>(writer, SLOT_LOCK, &lock), 0);
    ASSERT_EQ(putBlob(writer, kPhoto, "Picture", pattern(6000, 9)), 0);
    ASSERT_EQ(zt::call<DBFM_AREA>(writer, SLOT_GOCOLD), 0);
    // A shared object is in the store as soon as it is put; readers see it.
    go(reader, 1);
    EXPECT_EQ(getField(reader, kPhoto).bytes, pattern(6000, 9));
    zt::closeArea(writer);
    zt::closeArea(reader);
    EXPECT_EQ(countIn(storeOf(table)), 1u);
    lpa = zt::openTable(table);
    ASSERT_NE(lpa, nullptr);
    go(lpa, 1);
    EXPECT_EQ(getField(lpa, kPhoto).bytes, pattern(6000, 9));
    zt::closeArea(lpa);
}

// A read of the store that fails is an error, never the empty object that an export or a copy
// would pass on as the field's value.
TEST(ObjectField, AnObjectTheStoreCannotReadIsAnError) {
    zt::TempDir dir;
    std::string table = dir.file("CUST.DBF");
    AREA* lpa = zt::createTable(table, kFields);
    ASSERT_NE(lpa, nullptr);
    appendRecord(lpa);
    ASSERT_EQ(putBlob(lpa, kPhoto, "Big", pattern(100000, 1)), 0);
    zt::closeArea(lpa);
    lpa = zt::openTable(table);
    ASSERT_NE(lpa, nullptr);
    go(lpa, 1);
    // The record is in memory: the next read is one of the object's bytes.
    EXPECT_EQ(fieldText(lpa, kPhoto), "         1");
    zrtFaultInject("read", 1, EIO);
    DBFVALUE v{};
    EXPECT_NE(zt::call<DBFM_FIELDVALUE>(lpa, SLOT_GETVALUE, kPhoto, &v), 0);
    zrtFaultInject("read", 0, 0);
    EXPECT_NE(std::string(zrtLastErrorText(nullptr)).find("its object cannot be read"),
              std::string::npos)
        << zrtLastErrorText(nullptr);
    zrtValueClear(&v);
    EXPECT_EQ(getField(lpa, kPhoto).bytes, pattern(100000, 1));
    zt::closeArea(lpa);
}

}  // namespace
