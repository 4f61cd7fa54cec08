// import --format jsonl|json (objects as rows, through the same checking and writing passes as
// CSV) and --create, which infers the fields from the values.
#include <filesystem>

#include "cli/zdbf_fixture.h"

namespace {

using ImportFormats = zt::ZdbfFolder;

// Three sources fill one table in turn: lines of objects, one array, and lines from standard
// input. Keys find their fields in any order and in either case, and a field whose key is absent
// or null stays blank.
TEST_F(ImportFormats, JsonObjectsFillTheFieldsTheirKeysName) {
    ok("create t.dbf NAME:C:10 QTY:N:20:2 BORN:D OK:L NOTE:M");
    write(
        "rows.jsonl",
        "{\"name\": \"Zoë\", \"QTY\": 123456789012345.25, \"born\": \"2001-02-03\", \"ok\": true}\n"
        "\n"
        "{\"Note\": \"two\\nlines\", \"name\": \"Bo\", \"qty\": -7, \"ok\": null}\r\n");
    // The empty line is skipped and the CRLF after the second object is accepted, so three lines
    // give two records.
    EXPECT_EQ(ok("import t.dbf rows.jsonl --format jsonl"), "2 records appended\n");
    write("rows.json", "[{\"NAME\": \"Cy\", \"OK\": false}, {\"QTY\": 1e2}]");
    EXPECT_EQ(ok("import t.dbf rows.json --format json"), "2 records appended\n");
    zt::CommandResult piped = zt::runCommand(
        "printf '{\"NAME\":\"Di\"}\\n' | " + zdbf() + "import t.dbf - --format jsonl", dir.path());
    EXPECT_EQ(piped.status, 0) << piped.err;
    // Blank numbers, dates and logicals come out as null, but blank texts as "". The 17-digit
    // number keeps every digit, and 1e2 was stored as 100.
    EXPECT_EQ(ok("export t.dbf --format jsonl"),
              "{\"NAME\":\"Zoë\",\"QTY\":123456789012345.25,\"BORN\":\"2001-02-03\",\"OK\":true,"
              "\"NOTE\":\"\"}\n"
              "{\"NAME\":\"Bo\",\"QTY\":-7.0,\"BORN\":null,\"OK\":null,\"NOTE\":\"two\\nlines\"}\n"
              "{\"NAME\":\"Cy\",\"QTY\":null,\"BORN\":null,\"OK\":false,\"NOTE\":\"\"}\n"
              "{\"NAME\":\"\",\"QTY\":100.0,\"BORN\":null,\"OK\":null,\"NOTE\":\"\"}\n"
              "{\"NAME\":\"Di\",\"QTY\":null,\"BORN\":null,\"OK\":null,\"NOTE\":\"\"}\n");
}

// Several cases begin with a good row, so they also show that nothing is written before the whole
// source has been checked.
TEST_F(ImportFormats, JsonThatIsNotRowsOfValuesWritesNothing) {
    ok("create t.dbf NAME:C:3 QTY:N:3");
    ok("append t.dbf NAME=old");
    // The table already holds a record, so the comparison would show a change to old data as well
    // as an added row.
    const auto before = bytes("t.dbf");
    struct Case {
        const char* format;
        const char* text;
        const char* says;
    };
    // Faults of the JSON text are placed by line in the line format, faults of a value by row and
    // field. NAME beside name is the same field given twice, and an empty array is refused because
    // it has no rows to offer.
    for (const Case& c : {
             Case{"jsonl", "{\"NAME\":\"a\"}\n{\"NAME\":", "in.json: line 2: parse error"},
             Case{"jsonl", "{\"NAME\":\"a\"}\n[1]\n", "in.json: line 2: row 2 is not an object"},
             Case{"jsonl", "{\"NAME\":\"a\",\"name\":\"b\"}\n", "row 1, field name is given twice"},
             Case{"jsonl", "{\"NAME\":{\"x\":1}}\n", "row 1, field NAME: a nested object"},
             Case{"jsonl", "{\"NAME\":\"a\"}\n{\"QTY\":\"x\"}\n", "in.json: row 2, field QTY"},
             Case{"jsonl", "{\"NAME\":\"abcd\"}\n", "in.json: row 1, field NAME"},
             Case{"jsonl", "{\"NOPE\":1}\n", "NOPE: no such field in t.dbf"},
             Case{"json", "{\"NAME\":\"a\"}", "json is one array of objects"},
             Case{"json", "[{\"NAME\":\"a\"}, 3]", "row 2 is not an object"},
             Case{"json", "[{\"NAME\":\"a\"}", "in.json: parse error"},
             Case{"json", "[]", "in.json: no rows with fields"},
         }) {
        write("in.json", c.text);
        zt::CommandResult r = run(std::string("import t.dbf in.json --format ") + c.format);
        EXPECT_EQ(r.status, 1) << c.text;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.text << "\n" << r.err;
        EXPECT_EQ(bytes("t.dbf"), before) << c.text;
    }
    // An unknown format is a usage error with status 2, while bad input gives 1.
    EXPECT_EQ(run("import t.dbf in.json --format xml").status, 2);
}

// Two rows are enough to settle each type and length, because every value of a column counts and
// not just the first.
TEST_F(ImportFormats, CreateInfersTheFieldsFromTheValues) {
    // Names are put in upper case, other characters become underscores, and a leading digit gets
    // an F before it. They are cut to 10 characters, so both customer columns would be CUSTOMER_N;
    // the second becomes CUSTOMER_2.
    std::string csv =
        "first name,e-mail,1st,Customer Number 1,Customer Number 2,zip,amount,when,flag,notes\n";
    // The leading zeros of 0042 make zip a text, and 12345 in the next row sets its length to 5.
    // The amounts -1.5 and 3 need 4 characters and one decimal. The 300 letters make notes a memo
    // field.
    csv += "Ann,a@b,1,5,6,0042,-1.5,2024-02-29,Y," + std::string(300, 'x') + "\n";
    csv += "Bo,,22,,8,12345,3,2024-03-01,f,short\n";
    write("new.csv", csv);
    EXPECT_EQ(ok("import n.dbf new.csv --create"), "2 records appended\n");
    // Joins the expected names with commas, to be found as the header line of the CSV export.
    std::string fields;
    for (const char* f : {"FIRST_NAME", "E_MAIL", "F1ST", "CUSTOMER_N", "CUSTOMER_2", "ZIP",
                          "AMOUNT", "WHEN", "FLAG", "NOTES"})
        fields += std::string(fields.empty() ? "" : ",") + f;
    EXPECT_EQ(ok("export n.dbf --format jsonl --fields ZIP,AMOUNT,WHEN,FLAG"),
              "{\"ZIP\":\"0042\",\"AMOUNT\":-1.5,\"WHEN\":\"2024-02-29\",\"FLAG\":true}\n"
              "{\"ZIP\":\"12345\",\"AMOUNT\":3.0,\"WHEN\":\"2024-03-01\",\"FLAG\":false}\n");
    const std::string info = ok("info n.dbf --json");
    // Each text spans the line ends and indentation of the JSON output, so it ties type and length
    // to the field named just before them.
    for (const char* spec :
         {"\"name\": \"FIRST_NAME\",\n      \"type\": \"C\",\n      \"length\": 3",
          "\"name\": \"F1ST\",\n      \"type\": \"N\",\n      \"length\": 2",
          "\"name\": \"CUSTOMER_2\",\n      \"type\": \"N\",\n      \"length\": 1",
          "\"name\": \"ZIP\",\n      \"type\": \"C\",\n      \"length\": 5",
          "\"name\": \"AMOUNT\",\n      \"type\": \"N\",\n      \"length\": 4,\n      "
          "\"decimals\": 1",
          "\"name\": \"WHEN\",\n      \"type\": \"D\"",
          "\"name\": \"FLAG\",\n      \"type\": \"L\"",
          "\"name\": \"NOTES\",\n      \"type\": \"M\""})
        EXPECT_NE(info.find(spec), std::string::npos) << spec << "\n" << info;
    EXPECT_NE(ok("export n.dbf").find(fields), std::string::npos);

    // JSON values say what they are; a table that is there already is not replaced.
    write("new.jsonl", "{\"n\": 1.25, \"ok\": true, \"t\": \"x\"}\n{\"n\": 10}\n");
    EXPECT_EQ(ok("import j.dbf new.jsonl --format jsonl --create"), "2 records appended\n");
    // The decimals of 1.25 apply to the whole column, so 10 comes back as 10.00. The keys missing
    // from the second object leave empty values.
    EXPECT_EQ(ok("export j.dbf"), "N,OK,T\r\n1.25,true,x\r\n10.00,,\r\n");
    EXPECT_EQ(run("import j.dbf new.jsonl --format jsonl --create").status, 1);
    // Bad input leaves no table behind.
    write("bad.jsonl", "{\"n\": 1}\n{\"n\": \"x\", \"n\": 2}\n");
    EXPECT_EQ(run("import k.dbf bad.jsonl --format jsonl --create").status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("k.dbf")));
}

}  // namespace
