// Tables made by zdbf read by other software (Debian's python3-dbfread, python3-dbf and
// ogrinfo from gdal-bin): every reader finds the same values, in the code page the table's
// language byte names.
#include <ctime>
#include <optional>

#include "interop/zdbf_session.h"

namespace {

using nlohmann::json;

struct CodePageCase {
    const char* label;
    bool oem;
    int codePage;
    const char* text;  // UTF-8, every character held by the code page
};

const CodePageCase kCases[] = {
    {"ansi1252", false, 1252, "Zoë Ærø ½ € façade"}, {"ansi1250", false, 1250, "Łódź Žluťoučký"},
    {"ansi1251", false, 1251, "Привет, Ёжик"},       {"oem437", true, 437, "Müller ½ ñ ░▒ Ä"},
    {"oem850", true, 850, "Øre Ñandú ß ©"},          {"oem866", true, 866, "Привет, Ёжик №"},
};

struct Row {
    std::string name;
    std::optional<double> qty, ratio;
    std::optional<std::string> day;
    std::optional<bool> ok;
    std::string notes;
    bool deleted = false;
};

std::string csvCell(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string number(const std::optional<double>& v) {
    if (!v) return "";
    std::ostringstream out;
    out << *v;
    return out.str();
}

std::string csvOf(const std::vector<Row>& rows) {
    std::string csv = "NAME,QTY,RATIO,DAY,OK,NOTES\r\n";
    for (const Row& r : rows) {
        csv += csvCell(r.name) + "," + number(r.qty) + "," + number(r.ratio) + "," +
               r.day.value_or("") + "," + (r.ok ? (*r.ok ? "true" : "false") : "") + "," +
               csvCell(r.notes) + "\r\n";
    }
    return csv;
}

json nullable(const auto& v) {
    return v ? json(*v) : json(nullptr);
}

// What a reader shows for a row. ogrinfo passes over deleted records, shows a blank text as
// null, a logical as its stored letter and a memo field as its block number (left out here).
std::optional<json> seenBy(const std::string& reader, const Row& r) {
    json row = {{"_deleted", r.deleted},
                {"QTY", nullable(r.qty)},
                {"RATIO", nullable(r.ratio)},
                {"DAY", nullable(r.day)}};
    if (reader != "ogrinfo") {
        row["NAME"] = r.name;
        row["OK"] = nullable(r.ok);
        row["NOTES"] = r.notes;
        return row;
    }
    if (r.deleted) return std::nullopt;
    row["NAME"] = r.name.empty() ? json(nullptr) : json(r.name);
    row["OK"] = r.ok ? json(*r.ok ? "T" : "F") : json(nullptr);
    return row;
}

class PeersRead : public ::testing::TestWithParam<CodePageCase>, protected interop::ZdbfSession {};

TEST_P(PeersRead, TheValuesZdbfWrote) {
    const CodePageCase& c = GetParam();
    std::string text = c.text;
    std::string longMemo;
    while (longMemo.size() < 1500) longMemo += text + "\n";
    const std::vector<Row> rows = {
        {text, -1234.5, 0.125, "2024-02-29", true, longMemo},
        {},  // every field blank
        {"plain", 42, -0.0625, "1999-12-31", false, text},
        {"gone " + text, 1, 1, "2000-01-01", true, "deleted memo", true},
    };
    std::string create = "create t.dbf NAME:C:40 QTY:N:9:2 RATIO:F:12:4 DAY:D OK:L NOTES:M";
    zdbf(create + (c.oem ? " --oem" : "") + " --codepage " + std::to_string(c.codePage));
    write("rows.csv", csvOf(rows));
    EXPECT_EQ(zdbf("import t.dbf rows.csv"), "4 records appended\n");
    zdbf("delete t.dbf 4");

    for (std::string reader : {"dbfread", "dbf", "ogrinfo"}) {
        SCOPED_TRACE(reader);
        std::vector<json> expected;
        for (const Row& r : rows) {
            if (auto row = seenBy(reader, r)) expected.push_back(*row);
        }
        std::vector<json> seen = peer(reader, "t.dbf");
        for (json& row : seen) {
            if (reader == "ogrinfo") {
                row.erase("NOTES");
                if (!row.contains("DAY")) row["DAY"] = nullptr;  // a blank date is left out
            }
        }
        ASSERT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << "row " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(CodePages, PeersRead, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace

namespace {

// The header's year byte counts the years since 1900: a table written today shows today's
// date to every reader (a byte of the year's two digits showed 1926 for 2026).
TEST(LastUpdate, EveryReaderSeesTodaysDate) {
    interop::ZdbfSession s;
    s.zdbf("create t.dbf NAME:C:5");
    std::time_t now = std::time(nullptr);
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));
    const std::string table = zt::shellQuote(s.dir.file("t.dbf"));
    auto r = zt::runCommand(
        "/usr/bin/python3 -c 'import sys, dbf, dbfread\n"
        "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY); print(t.last_update); t.close()\n"
        "print(dbfread.DBF(sys.argv[1]).date)' " +
            table + " && ogrinfo -so " + table + " t | grep -o 'DBF_DATE_LAST_UPDATE=.*'",
        s.dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(today) + "\n" + today + "\nDBF_DATE_LAST_UPDATE=" + today + "\n");
}

}  // namespace
