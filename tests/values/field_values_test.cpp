// Field values of every type through get-value and put-value: the bytes each assignment
// leaves in the record, the values each stored text gives, and the errors of mismatches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_host.h"

namespace {

// The order must match the column list in SetUp, since these values are passed as field indexes.
enum Field : uint32_t { kName, kAmount, kPrice, kBorn, kActive, kNotes };

// Gives each test its own table with one appended record as the current one. The helpers reach the
// fields in two ways: put and get go through the driver's method slots, while raw and setRaw touch
// the record buffer directly, so that each direction of the conversion can be checked without the
// other.
class FieldValues : public ::testing::Test {
  protected:
    void SetUp() override {
        lpa_ = zt::createTable(dir_.file("values.dbf"), {{"NAME", 'C', 10},
                                                         {"AMOUNT", 'N', 3, 0},
                                                         {"PRICE", 'N', 8, 2},
                                                         {"BORN", 'D'},
                                                         {"ACTIVE", 'L'},
                                                         {"NOTES", 'M'}});
        ASSERT_NE(lpa_, nullptr);
        ASSERT_EQ(zt::call<DBFM_LONG>(lpa_, SLOT_APPEND, int32_t(0)), 0);
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp failed, and then there may be no table to
        // close.
        if (lpa_) zt::closeArea(lpa_);
    }

    // Reads the buffer as it is: unlike get-value, it does not load a stale record first.
    std::string raw(uint32_t index) {
        const DBFAREA* a = zt::dbf(lpa_);
        return std::string(
            reinterpret_cast<const char*>(a->lpRecordBuf + a->lpulFieldOffset[index]),
            lpa_->lpFields[index].uiLen);
    }
    // Copies as many bytes as it is given, so the caller must not pass more than the field's
    // width. It does not mark the buffer hot.
    void setRaw(uint32_t index, const std::string& bytes) {
        DBFAREA* a = zt::dbf(lpa_);
        std::memcpy(a->lpRecordBuf + a->lpulFieldOffset[index], bytes.data(), bytes.size());
    }
    int32_t put(uint32_t index, DBFVALUE* value) {
        return zt::call<DBFM_FIELDVALUE>(lpa_, SLOT_PUTVALUE, index, value);
    }
    // The caller owns what the value holds; the tests use it for numbers, dates and logicals, and
    // read texts with zt::getString.
    DBFVALUE get(uint32_t index) {
        DBFVALUE value{};
        EXPECT_EQ(zt::call<DBFM_FIELDVALUE>(lpa_, SLOT_GETVALUE, index, &value), 0);
        return value;
    }
    // Clears the error after checking it, so the next expected error cannot be confused with this
    // one.
    void expectError(uint32_t sub, uint32_t gen, uint32_t word20) {
        const DBFERROR* e = zrtLastError(lpa_);
        EXPECT_EQ(e->uiSubCode, sub);
        EXPECT_EQ(e->uiGenCode, gen);
        EXPECT_EQ(e->uiDetail, word20);
        EXPECT_EQ(e->uiFlags5, 1u);
        zrtClearError(lpa_);
    }

    // Outlives the open table, which TearDown closes before the members are destroyed.
    zt::TempDir dir_;
    AREA* lpa_ = nullptr;
};

TEST_F(FieldValues, CharacterTextIsPaddedOrCut) {
    struct Case {
        std::string text;
        std::string stored;
    } cases[] = {{"AB", "AB        "},
                 {"ABCDEFGHIJKL", "ABCDEFGHIJ"},
                 {"ABCDEFGHIJ", "ABCDEFGHIJ"},
                 {"", "          "}};
    for (const Case& c : cases) {
        EXPECT_EQ(zt::putString(lpa_, kName, c.text), 0);
        EXPECT_EQ(raw(kName), c.stored) << c.text;
        EXPECT_EQ(zt::getString(lpa_, kName), c.stored) << "trailing spaces stay";
    }
    // A string value with a null word counts as an empty text. The field is filled with X first,
    // so the blanks can only come from this put.
    DBFVALUE nullString{};
    nullString.uiType = DBF_T_STRING;
    setRaw(kName, "XXXXXXXXXX");
    EXPECT_EQ(put(kName, &nullString), 0);
    EXPECT_EQ(raw(kName), "          ");
}

TEST_F(FieldValues, NumbersFitOrLeaveTheOverflowText) {
    DBFVALUE v{};
    zrtValueInt(&v, 42);
    EXPECT_EQ(put(kAmount, &v), 0);
    EXPECT_EQ(raw(kAmount), " 42");
    zrtValueNumber(&v, 12.5, 8, 2);
    EXPECT_EQ(put(kPrice, &v), 0);
    EXPECT_EQ(raw(kPrice), "   12.50");
    DBFVALUE got = get(kPrice);
    EXPECT_EQ(got.uiType, uint32_t(DBF_T_NUMBER));
    EXPECT_DOUBLE_EQ(zrtValueDouble(&got), 12.5);

    // Five digits do not fit a width of 3. Unlike a type mismatch, an overflow changes the field:
    // the old " 42" gives way to asterisks even though put fails.
    zrtValueInt(&v, 12345);
    EXPECT_NE(put(kAmount, &v), 0);
    EXPECT_EQ(raw(kAmount)[0], '*');
    expectError(1121, 34, DBF_T_NUMBER);
    // With two decimals this needs eleven characters, and the field has eight.
    zrtValueNumber(&v, -1234567.0, 8, 2);
    EXPECT_NE(put(kPrice, &v), 0);
    EXPECT_EQ(raw(kPrice)[0], '*');
    expectError(1121, 34, DBF_T_NUMBER);
    EXPECT_EQ(zt::dbf(lpa_)->fHotBuffer, 1u) << "the record still goes to the file";
}

TEST_F(FieldValues, MismatchesLeaveTheFieldAndName20TheFieldType) {
    DBFVALUE integer{}, number{}, date{}, logical{}, string{}, odd{};
    zrtValueInt(&integer, 7);
    zrtValueNumber(&number, 7.5, 5, 1);
    zrtValueDate(&date, zrtDateFromYMD(2024, 1, 31));
    zrtValueLogical(&logical, 1);
    zrtValueString(&string, "abc", 3);
    odd.uiType = 5;
    struct Case {
        DBFVALUE* value;
        uint32_t field;
        uint32_t fieldType;
    } cases[] = {{&integer, kName, DBF_T_STRING},  {&number, kName, DBF_T_STRING},
                 {&date, kName, DBF_T_STRING},     {&date, kAmount, DBF_T_NUMBER},
                 {&date, kActive, DBF_T_LOGICAL},  {&date, kNotes, DBF_T_MEMO},
                 {&string, kAmount, DBF_T_NUMBER}, {&string, kBorn, DBF_T_DATE},
                 {&logical, kName, DBF_T_STRING},  {&integer, kBorn, DBF_T_DATE},
                 {&odd, kName, DBF_T_STRING},      {&odd, kAmount, DBF_T_NUMBER}};
    // Each refused put must leave the bytes as they were, and the error's detail word must name
    // the type of the field, not that of the value.
    for (const Case& c : cases) {
        const std::string before = raw(c.field);
        EXPECT_NE(put(c.field, c.value), 0) << c.value->uiType << " into " << c.field;
        EXPECT_EQ(raw(c.field), before);
        expectError(1120, 33, c.fieldType);
    }
    // The string serves two cases, so it is released only after the loop.
    zrtValueClear(&string);
}

TEST_F(FieldValues, OnlyTypeThreeIsReadAsANumber) {
    for (uint32_t code : {0u, 1u, 12u}) {
        // Changes the open table's field description in memory, not the file, so that a numeric
        // column carries a code the driver does not convert.
        lpa_->lpFields[kAmount].uiTypeCode = code;
        DBFVALUE v{};
        EXPECT_NE(zt::call<DBFM_FIELDVALUE>(lpa_, SLOT_GETVALUE, uint32_t(kAmount), &v), 0);
        // Get-value's report sets only the sub and general codes itself, so the detail word is
        // checked for put alone.
        EXPECT_EQ(zrtLastError(lpa_)->uiSubCode, 1120u);
        EXPECT_EQ(zrtLastError(lpa_)->uiGenCode, 33u);
        zrtClearError(lpa_);
        zrtValueInt(&v, 1);
        EXPECT_NE(put(kAmount, &v), 0);
        expectError(1120, 33, code);
    }
    // Put back so that the area is closed with its proper field type.
    lpa_->lpFields[kAmount].uiTypeCode = DBF_T_NUMBER;
}

TEST_F(FieldValues, LogicalBytes) {
    DBFVALUE v{};
    for (auto [word, byte] : {std::pair{2, 'T'}, std::pair{0, 'F'}, std::pair{-1, 'T'}}) {
        v.uiType = DBF_T_LOGICAL;
        // Widening through int64_t turns -1 into a word with all bits set; any word other than 0
        // must store T.
        v.ulValue = uint64_t(int64_t(word));
        EXPECT_EQ(put(kActive, &v), 0);
        EXPECT_EQ(raw(kActive), std::string(1, byte));
    }
    // Only T and Y in either case read as true. N, the blank, the question mark and even an
    // asterisk read as false without an error.
    for (char byte : std::string("TtYyFfNn? *")) {
        setRaw(kActive, std::string(1, byte));
        DBFVALUE got = get(kActive);
        EXPECT_EQ(got.uiType, uint32_t(DBF_T_LOGICAL));
        EXPECT_EQ(got.ulValue, std::string("TtYy").find(byte) != std::string::npos ? 1u : 0u)
            << byte;
    }
}

TEST_F(FieldValues, DatesAsEightCharacters) {
    DBFVALUE v{};
    // A leap day, so the conversion must know that 2000 has a 29 February.
    const uint32_t day = zrtDateFromYMD(2000, 2, 29);
    zrtValueDate(&v, day);
    EXPECT_EQ(put(kBorn, &v), 0);
    EXPECT_EQ(raw(kBorn), "20000229");
    DBFVALUE got = get(kBorn);
    EXPECT_EQ(got.uiType, uint32_t(DBF_T_DATE));
    EXPECT_EQ(got.ulValue, day);
    // A blank date has no day number and reads as 0; in the other direction, 0 is stored as eight
    // blanks.
    setRaw(kBorn, "        ");
    EXPECT_EQ(get(kBorn).ulValue, 0u);
    zrtValueDate(&v, 0);
    EXPECT_EQ(put(kBorn, &v), 0);
    EXPECT_EQ(raw(kBorn), "        ");
}

TEST_F(FieldValues, TheEmptyValueChangesNothingButGoesHot) {
    // Appending leaves the buffer hot, so it is written out first; otherwise the flag at the end
    // would prove nothing about the put.
    ASSERT_EQ(zt::call<DBFM_AREA>(lpa_, SLOT_GOCOLD), 0);
    const std::string before = raw(kName);
    DBFVALUE empty{};
    EXPECT_EQ(put(kName, &empty), 0);
    EXPECT_EQ(raw(kName), before);
    EXPECT_EQ(zt::dbf(lpa_)->fHotBuffer, 1u);
}

TEST_F(FieldValues, ThePhantomRecordGivesBlanksAndTakesNothing) {
    // The table holds one record, so record 2 lies past the end and the area is left unpositioned.
    ASSERT_EQ(zt::call<DBFM_ULONG>(lpa_, SLOT_GOTO, uint32_t(2)), 0);
    ASSERT_EQ(zt::dbf(lpa_)->fPositioned, 0u);
    EXPECT_EQ(zt::getString(lpa_, kName), "          ");
    EXPECT_EQ(get(kActive).ulValue, 0u);
    EXPECT_EQ(get(kBorn).ulValue, 0u);
    // A character field keeps its ten blanks here, but a memo without a block gives an empty text.
    EXPECT_EQ(zt::getString(lpa_, kNotes), "");
    // Puts on the phantom record answer success and are dropped: the buffer stays blank and is not
    // marked for writing.
    EXPECT_EQ(zt::putString(lpa_, kName, "ghost"), 0);
    EXPECT_EQ(zt::putString(lpa_, kNotes, "ghost"), 0);
    EXPECT_EQ(raw(kName), "          ");
    EXPECT_EQ(zt::dbf(lpa_)->fHotBuffer, 0u);
}

TEST_F(FieldValues, AFieldIndexPastTheLastFieldIsRefused) {
    DBFVALUE v{};
    // The six fields have indexes 0 to 5, so 6 is the first one that fieldExists refuses.
    EXPECT_NE(zt::call<DBFM_FIELDVALUE>(lpa_, SLOT_GETVALUE, uint32_t(6), &v), 0);
    EXPECT_EQ(zrtLastError(lpa_)->uiSubCode, 1120u);
    zrtValueInt(&v, 1);
    EXPECT_NE(put(99, &v), 0);
    EXPECT_EQ(zrtLastError(lpa_)->uiSubCode, 1120u);
}

TEST_F(FieldValues, ValueFilesCarryExactlyTheText) {
    const std::string in = dir_.file("in.txt");
    // The text is far longer than the field's ten bytes in the record, so it has to pass through
    // the memo file. The repeating alphabet makes a lost or shifted byte visible.
    std::vector<uint8_t> text(700);
    for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t('a' + i % 26);
    zt::writeFile(in, text);
    EXPECT_EQ(zt::call<DBFM_FILE>(lpa_, SLOT_PUTVALUEFILE, uint32_t(kNotes), in.c_str()), 0);
    EXPECT_EQ(zt::getString(lpa_, kNotes), std::string(text.begin(), text.end()));

    const std::string out = dir_.file("out.txt");
    EXPECT_EQ(zt::call<DBFM_FILE>(lpa_, SLOT_GETVALUEFILE, uint32_t(kNotes), out.c_str()), 0);
    EXPECT_EQ(zt::readFile(out), text) << "no terminator follows the text";

    // The same file put into a character field is cut to its width, like a string value.
    EXPECT_EQ(zt::call<DBFM_FILE>(lpa_, SLOT_PUTVALUEFILE, uint32_t(kName), in.c_str()), 0);
    EXPECT_EQ(raw(kName), "abcdefghij");

    zt::writeFile(in, {});
    EXPECT_EQ(zt::call<DBFM_FILE>(lpa_, SLOT_PUTVALUEFILE, uint32_t(kNotes), in.c_str()), 0);
    // The record's memo reference itself becomes blank, instead of pointing to an empty text.
    EXPECT_EQ(raw(kNotes), "          ") << "an empty file clears the memo";

    const std::string nowhere = dir_.file("no/such/folder/out.txt");
    // The value is read before the file is created, so the failure comes from the missing folder:
    // 1104 for the file to create, and 1101 below for the file to read.
    EXPECT_NE(zt::call<DBFM_FILE>(lpa_, SLOT_GETVALUEFILE, uint32_t(kName), nowhere.c_str()), 0);
    EXPECT_EQ(zrtLastError(lpa_)->uiSubCode, 1104u);
    zrtClearError(lpa_);
    EXPECT_NE(zt::call<DBFM_FILE>(lpa_, SLOT_PUTVALUEFILE, uint32_t(kName), nowhere.c_str()), 0);
    EXPECT_EQ(zrtLastError(lpa_)->uiSubCode, 1101u);
}

}  // namespace
