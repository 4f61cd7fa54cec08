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
    EXPECT_TRUE(exists(dir, "pics.DFL"));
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
