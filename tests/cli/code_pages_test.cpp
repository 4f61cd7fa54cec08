// Which code page zdbf reads a table's text in: --codepage only names pages with tables, a
// language byte that names none warns, and a .cpg file speaks for a byte of 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "zdbf_fixture.h"

namespace {

// Checks which code page zdbf settles on by changing what a table says about itself and then
// reading it back. The tests create a table with the program, patch its language byte directly or
// put a .cpg file beside it, and look at the page reported, the text printed and the warnings. The
// byte must be patched after the records are appended, so that the stored text stays in the page
// it was written in.
class CodePages : public zt::ZdbfFolder {
  protected:
    void setLanguageByte(const std::string& table, uint8_t byte) {
        // Opening for both reading and writing keeps the file's contents; writing alone would
        // empty the table.
        std::fstream f(dir.file(table), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(29);
        f.put(char(byte));
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir.file(name), std::ios::binary) << text;
    }
};

TEST_F(CodePages, CodepageOptionTakesOnlyPagesWithTables) {
    ASSERT_EQ(run("create t.dbf NAME:C:5").status, 0);
    // The option is tried before and after the command, with numbers that have no table and with a
    // value that is no number.
    for (const char* args : {"--codepage 99999 get t.dbf 1", "get t.dbf 1 --codepage 65001",
                             "create u.dbf NAME:C:5 --codepage 65001", "--codepage x info t.dbf"}) {
        auto r = run(args);
        EXPECT_EQ(r.status, 2) << args << "\n" << r.err;
        EXPECT_NE(r.err.find("437, 620, 737"), std::string::npos) << r.err;
    }
    // The page is refused before the new table is made, so no file is left.
    EXPECT_FALSE(std::filesystem::exists(dir.file("u.dbf")));
    EXPECT_EQ(run("--codepage 866 info t.dbf").status, 0);
}

// Text that reads as 1252 only by default says so, once for each table opened.
TEST_F(CodePages, LanguageByteNamingNoCodePageWarnsOnce) {
    ASSERT_EQ(run("create t.dbf NAME:C:5").status, 0);
    ASSERT_EQ(run("append t.dbf NAME=abc").status, 0);
    for (uint8_t byte : {0xF0, 0xCC}) {
        setLanguageByte("t.dbf", byte);
        auto r = run("export t.dbf");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "NAME\r\nabc\r\n");
        // Comparing the whole error output, not a part of it, is what proves the warning comes
        // once.
        EXPECT_EQ(r.err, "zdbf: warning: t.dbf: the language byte 0x" +
                             std::string(byte == 0xF0 ? "F0" : "CC") +
                             " names no code page; its text is read as code page 1252\n");
        EXPECT_EQ(run("--codepage 1250 export t.dbf").err, "");  // a page chosen: no guess
    }
}

TEST_F(CodePages, CpgFileBesideATableOfLanguageByteZero) {
    ASSERT_EQ(run("create t.dbf NAME:C:5 --codepage 866 --oem").status, 0);
    // The name is stored in page 866 while the table still says so; clearing the byte then leaves
    // only the .cpg file to tell.
    ASSERT_EQ(run("append t.dbf NAME=Ёжик").status, 0);
    setLanguageByte("t.dbf", 0);
    struct Case {
        const char* file;
        const char* text;
        const char* page;
    } cases[] = {{"t.cpg", "866", "866"},
                 {"t.cpg", "CP866\r\n", "866"},
                 {"t.CPG", "OEM 866", "866"},
                 {"t.cpg", "ANSI 1251", "1251"},
                 {"t.cpg", "cp1252", "1252"}};
    for (const Case& c : cases) {
        write(c.file, c.text);
        auto r = run("info t.dbf --json");
        EXPECT_NE(r.out.find(std::string("\"codepage\": ") + c.page), std::string::npos)
            << c.text << "\n"
            << r.out;
        EXPECT_EQ(r.err, "") << c.text;
        // Each file goes before the next case, or t.cpg and t.CPG could stand side by side.
        std::filesystem::remove(dir.file(c.file));
    }
    write("t.cpg", "CP866");
    // Reading the Cyrillic name back shows that the page is used for the text and not just
    // reported by info.
    EXPECT_EQ(run("get t.dbf 1").out, "NAME=Ёжик\n");
    write("t.cpg", "UTF-8");
    auto r = run("get t.dbf 1");
    EXPECT_NE(r.err.find("the .cpg file beside it names 'UTF-8'"), std::string::npos) << r.err;
}

}  // namespace
