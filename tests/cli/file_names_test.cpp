// How zdbf completes the name of a table: an extension only when the name has none, in the
// case of the name's letters, and a file that exists is taken under its own name.
#include <filesystem>

#include "cli/zdbf_fixture.h"

namespace {

using FileNames = zt::ZdbfFolder;

bool exists(const zt::TempDir& dir, const std::string& name) {
    return std::filesystem::exists(dir.file(name));
}

TEST_F(FileNames, CreateAddsTheExtensionInTheCaseOfTheName) {
    for (const auto& [name, made] : {std::pair{"newt", "newt.dbf"}, std::pair{"CUST", "CUST.DBF"},
                                     std::pair{"Memo", "Memo.dbf"}, std::pair{"x.tab", "x.tab"}}) {
        ok(std::string("create ") + name + " NAME:C:5 NOTE:M");
        EXPECT_TRUE(exists(dir, made)) << name;
    }
    EXPECT_TRUE(exists(dir, "newt.dbt"));
    EXPECT_TRUE(exists(dir, "CUST.DBT"));
    EXPECT_EQ(run("create newt NAME:C:5").err,
              "zdbf: newt.dbf exists already (use --force to replace it)\n");
    ok("create pics PIC:O");
    EXPECT_TRUE(exists(dir, "pics.dfl"));
    ok("create PICS PIC:O");
    EXPECT_TRUE(exists(dir, "PICS.DFL"));
}

TEST_F(FileNames, OpenFindsTheTableBesideTheName) {
    ok("create cust.dbf NAME:C:5");
    ok("append cust NAME=a");
    EXPECT_EQ(ok("get cust 1 NAME"), "NAME=a\n");
    ok("create other.DBF NAME:C:5");
    ok("append other.DBF NAME=b");
    // A lower-case name finds the table whose extension other software wrote in capitals.
    EXPECT_EQ(ok("get other 1 NAME"), "NAME=b\n");
    EXPECT_FALSE(exists(dir, "other.dbf"));
}

TEST_F(FileNames, AFileThatExistsIsOpenedUnderItsOwnName) {
    put("notes", {'h', 'e', 'l', 'l', 'o', '\n'});
    zt::CommandResult r = run("info notes");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("notes"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("notes.dbf"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("notes.DBF"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("No such file"), std::string::npos) << r.err;
}

}  // namespace

// Stores of earlier versions and of other software carry the extension in the other case.
TEST_F(FileNames, AnObjectStoreInTheOtherCaseIsFound) {
    ok("create t.dbf NAME:C:5 PIC:O");
    ok("append t.dbf NAME=a");
    write("pic.bin", "bytes");
    ok("object put t.dbf 1 PIC pic.bin");
    std::filesystem::rename(dir.file("t.dfl"), dir.file("t.DFL"));
    EXPECT_EQ(ok("object get t.dbf 1 PIC"), "bytes");
    write("pic.bin", "other");
    ok("object put t.dbf 1 PIC pic.bin");
    EXPECT_FALSE(exists(dir, "t.dfl"));
    EXPECT_EQ(ok("object get t.dbf 1 PIC"), "other");
    EXPECT_NE(ok("check t.dbf").find("no problems found"), std::string::npos);
    EXPECT_EQ(run("object get t.dbf 1 PIC -o t.DFL").status, 1);
    EXPECT_EQ(run("create t.dbf NAME:C:5 PIC:O").err,
              "zdbf: t.dbf exists already (use --force to replace it)\n");
    ok("create t.dbf NAME:C:5 PIC:O --force");
    EXPECT_FALSE(exists(dir, "t.DFL"));  // the old store went with its table
}
