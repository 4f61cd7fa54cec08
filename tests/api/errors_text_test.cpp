// What a failed call tells the program, and text converted between UTF-8 and a table's own
// code page.
#include <cerrno>
#include <fstream>

#include "api/api_test.h"

namespace {

using apitest::ApiTest;
using zephdbf::Table;

// Provokes refused calls, then checks the zephdbf::Error they throw or what is left on disk or in
// the record. Tables live under file() paths, and where a test opens the same path again, the
// earlier handle is closed or leaves its block first. Two of the text tests write UTF-8 through
// put, then reopen the table to see what a code page makes of the stored bytes.
TEST_F(ApiTest, ErrorCarriesTheDriversCodesTheOsErrorAndTheFile) {
    std::string missing = file("nothere.dbf");
    try {
        rt.open(missing);
        // FAIL() returns from the test without throwing a zephdbf::Error, so the catch below
        // cannot take it for the expected failure.
        FAIL() << "opened a missing table";
    } catch (const zephdbf::Error& e) {
        EXPECT_EQ(e.subCode(), 1101u);
        EXPECT_EQ(e.genCode(), 21u);
        EXPECT_EQ(e.osCode(), uint32_t(ENOENT));
        EXPECT_EQ(e.file(), missing);
        EXPECT_EQ(std::string(e.what()),
                  "cannot open " + missing + ": No such file or directory (1101/21)");
    }
}

TEST_F(ApiTest, ErrorsOfWorkOnAnOpenTable) {
    people("p.dbf", {{"a", "x", 1}}).close();
    Table ro = rt.open(file("p.dbf"), opening(false, true));
    ro.goTop();
    try {
        ro.put("NAME", "b");
        FAIL() << "wrote to a read-only table";
    } catch (const zephdbf::Error& e) {
        EXPECT_EQ(e.genCode(), 39u) << e.what();
        EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ro.getString("NAME"), "a");
    ro.close();

    Table shared = rt.open(file("p.dbf"), opening(true));
    try {
        shared.pack();
        FAIL() << "packed a shared table";
    } catch (const zephdbf::Error& e) {
        EXPECT_EQ(e.genCode(), 37u) << e.what();
    }
}

TEST_F(ApiTest, ReadOnlyTableRefusesPackAndZap) {
    {
        Table t = people("p.dbf", {{"a", "x", 1}, {"b", "y", 2}});
        t.goBottom();
        // One deleted record gives pack something to drop: the final count of 2 would be 1 after a
        // pack and 0 after a zap.
        t.remove();
    }
    Table ro = rt.open(file("p.dbf"), opening(false, true));
    EXPECT_THROW(ro.pack(), zephdbf::Error);
    EXPECT_THROW(ro.zap(), zephdbf::Error);
    EXPECT_EQ(ro.count(), 2u);
}

TEST_F(ApiTest, CreateRefusesBadStructuresAndLeavesNoFile) {
    using F = zephdbf::FieldDef;
    // In order: no fields, a leading digit, a 13-character name, an unknown type, width 0, a width
    // too big for one byte, decimals that leave no digit before the point (the point and 2
    // decimals fill all 3 places), and a repeated name whose types differ.
    const std::vector<std::vector<F>> bad = {
        {},
        {{"1ST", 'C', 5}},
        {{"NAME_TOO_LONG", 'C', 5}},
        {{"NAME", 'X', 5}},
        {{"NAME", 'C', 0}},
        {{"NAME", 'N', 256}},
        {{"NAME", 'N', 3, 2}},
        {{"SAME", 'C', 2}, {"SAME", 'N', 2}},
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        EXPECT_THROW(rt.create(file("bad.dbf"), bad[i]), zephdbf::Error) << "case " << i;
        // All cases share one path, so this must hold after each refusal; a leftover file would
        // also spoil the check for the cases after it.
        EXPECT_FALSE(std::ifstream(file("bad.dbf")).good()) << "case " << i;
    }
    zephdbf::CreateOptions utf8;
    utf8.codePage = 65001;
    EXPECT_THROW(rt.create(file("bad.dbf"), {{"A", 'C', 1}}, utf8), zephdbf::Error);
}

struct TextCase {
    bool ansi;
    uint32_t codePage;
    uint8_t languageByte;
    const char* utf8;
    const char* stored;   // the same text in the code page
    const char* foreign;  // a character the code page lacks
};

TEST_F(ApiTest, TextIsUtf8OutsideAndTheCodePageInside) {
    // The stored text of the 1250 row is split in two because a hex escape takes in every hex
    // digit that follows: unsplit, the "d" would become part of \xF3.
    const TextCase cases[] = {
        {true, 1252, 3, "Zoë €", "Zo\xEB \x80", "Ж"},
        {true, 1250, 200, "Łódź",
         "\xA3\xF3"
         "d\x9F",
         "ñ"},
        {true, 1251, 201, "Ёжик", "\xA8\xE6\xE8\xEA", "ß"},
        {false, 437, 1, "Müller ½", "M\x81ller \xAB", "€"},
        {false, 850, 2, "Øre", "\x9Dre", "Ж"},
        {false, 866, 101, "Ёжик", "\xF0\xA6\xA8\xAA", "é"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.codePage);
        std::string path = file("t" + std::to_string(c.codePage) + ".dbf");
        {
            zephdbf::CreateOptions options;
            options.ansi = c.ansi;
            options.codePage = c.codePage;
            Table t = rt.create(path, {{"NAME", 'C', 10}, {"NOTES", 'M'}}, options);
            EXPECT_EQ(t.info().languageByte, c.languageByte);
            EXPECT_EQ(t.info().ansi, c.ansi);
            t.append();
            t.put("NAME", c.utf8);
            t.put("NOTES", c.utf8);
            // Refused whole: the field keeps what it had.
            EXPECT_THROW(t.put("NAME", std::string("a") + c.foreign), zephdbf::Error);
            EXPECT_THROW(t.put("NOTES", c.foreign), zephdbf::Error);
            EXPECT_THROW(t.put("NAME", "bad \xFF utf-8"), zephdbf::Error);
            EXPECT_EQ(t.getString("NAME"), c.utf8);
        }
        Table t = rt.open(path);
        EXPECT_EQ(t.codePage(), c.codePage);
        t.goTop();
        // raw() returns the field padded to its 10 bytes, so only the leading part is compared:
        // "Ёжик" is 8 bytes in UTF-8 but 4 here.
        EXPECT_EQ(t.raw(0).substr(0, std::string(c.stored).size()), c.stored);
        EXPECT_EQ(t.getString("NAME"), c.utf8);
        // Field 1 is NOTES; the text also shows that the refused memo put above did not replace
        // it.
        EXPECT_EQ(t.getMemo(1), c.utf8);
    }
}

TEST_F(ApiTest, CodePageGivenAtOpenOverridesTheLanguageByte) {
    {
        Table t = rt.create(file("t.dbf"), {{"NAME", 'C', 4}});
        t.append();
        t.put("NAME", "\xC3\xA9");  // é: 0xE9 in 1252
    }
    // The code page changes only how bytes are read, so the 0xE9 already in the file comes back as
    // another letter.
    Table t = rt.open(file("t.dbf"), opening(false, false, 866));
    t.goTop();
    EXPECT_EQ(t.getString("NAME"), "щ");  // 0xE9 in 866
}

TEST_F(ApiTest, LongTextIsRefusedNotCut) {
    Table t = rt.create(file("t.dbf"), {{"NAME", 'C', 3}});
    t.append();
    t.put("NAME", "abc");
    EXPECT_THROW(t.put("NAME", "abcd"), zephdbf::Error);
    EXPECT_EQ(t.getString("NAME"), "abc");
}

}  // namespace
