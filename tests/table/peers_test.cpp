// Tables made here read by other software (Debian's python3-dbfread and python3-dbf) with
// the values written.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "table_image.h"

namespace {

using nlohmann::json;

// The lines a peer reader prints for the table (read_peer.py beside this test).
std::vector<json> peerRead(const std::string& reader, const std::string& path) {
    // The path stands in single quotes so that a space in the temporary folder does not split it.
    // With 2>&1 the reader's error output joins the text, so a Python traceback appears in the
    // failure message of the exit check.
    std::string command = "/usr/bin/python3 " + std::string(ZEPHDBF_SOURCE_DIR) +
                          "/tests/table/read_peer.py " + reader + " '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<json> lines;
    std::string all;
    // A line longer than this buffer arrives in pieces; they are joined in `all`, and lines are
    // split only after the whole output is in.
    char buf[4096];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) all += buf;
    int status = pclose(pipe);
    EXPECT_EQ(status, 0) << all;
    size_t start = 0;
    while (start < all.size()) {
        // On a last line without a newline, end is npos, and substr cuts the huge count to what is
        // left.
        size_t end = all.find('\n', start);
        std::string line = all.substr(start, end - start);
        // The false turns exceptions off: text that is not JSON becomes a discarded value, which
        // still counts as a line and fails the caller's comparison.
        if (!line.empty()) lines.push_back(json::parse(line, nullptr, false));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    return lines;
}

// Works on its own copy of the value struct, so the test can fill one v again for the next field.
void putValue(AREA* lpa, uint32_t index, DBFVALUE v) {
    EXPECT_EQ(zt::call<DBFM_FIELDVALUE>(lpa, SLOT_PUTVALUE, index, &v), 0);
    zrtValueClear(&v);
}

TEST(Peers, ReadWhatWeWrite) {
    zt::TempDir dir;
    std::string path = dir.file("PEERS.DBF");
    AREA* lpa = zt::createTable(path, {{"NAME", 'C', 12},
                                       {"AMOUNT", 'N', 9, 2},
                                       {"BORN", 'D'},
                                       {"OK", 'L'},
                                       {"NOTE", 'M'},
                                       {"WIDE", 'C', 40}});
    ASSERT_NE(lpa, nullptr);
    // Text is written in code page 1252; the peers give it back as UTF-8.
    struct Row {
        const char* name;
        const char* nameUtf8;
        double amount;
        uint32_t born;  // Julian day, 0 blank
        bool ok;
        const char* note;
        const char* noteUtf8;
        bool deleted;
    } rows[] = {
        {"Alice", "Alice", 12.5, zrtDateFromYMD(1990, 1, 2), true, "short memo", "short memo",
         false},
        {"Bob", "Bob", -3.25, 0, false, "", "", false},
        {"Z\xfcrich", "Z\u00fcrich", 123456.78, zrtDateFromYMD(2024, 2, 29), true,
         "caf\xe9 au lait", "caf\u00e9 au lait", false},
        {"Gone", "Gone", 0, zrtDateFromYMD(1970, 1, 1), false, "deleted one", "deleted one", true},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(zt::call<DBFM_LONG>(lpa, SLOT_APPEND, 0), 0);
        ASSERT_EQ(zt::putString(lpa, 0, r.name), 0);
        // 123456.78 takes all nine characters of the field, so the widest amount that fits is
        // covered too.
        ASSERT_EQ(zt::putNumber(lpa, 1, r.amount, 9, 2), 0);
        DBFVALUE v{};
        zrtValueDate(&v, r.born);
        putValue(lpa, 2, v);
        zrtValueLogical(&v, r.ok);
        putValue(lpa, 3, v);
        // Bob's memo is never assigned, and the peers must still give an empty text for it.
        if (*r.note) {
            ASSERT_EQ(zt::putString(lpa, 4, r.note), 0);
        }
        ASSERT_EQ(zt::putString(lpa, 5, std::string(40, 'w')), 0);
        // The record stays in the file with its mark, so the peers must list it with _deleted
        // true.
        if (r.deleted) {
            ASSERT_EQ(zt::call<DBFM_AREA>(lpa, SLOT_DELETE), 0);
        }
    }
    // The peers are separate processes that read the file by its path, so the area is closed
    // before they start.
    zt::closeArea(lpa);

    json structure = json::parse(R"([["NAME","C",12,0],["AMOUNT","N",9,2],["BORN","D",8,0],
                                     ["OK","L",1,0],["NOTE","M",10,0],["WIDE","C",40,0]])");
    for (const char* reader : {"dbfread", "dbf"}) {
        SCOPED_TRACE(reader);
        std::vector<json> lines = peerRead(reader, path);
        // One structure line comes first, then one line per row. The assertion also guards the
        // indexing below, and its 4 must follow the size of rows.
        ASSERT_EQ(lines.size(), 1u + 4u);
        EXPECT_EQ(lines[0], structure);
        for (size_t i = 0; i < 4; ++i) {
            const Row& r = rows[i];
            const json& got = lines[1 + i];
            SCOPED_TRACE(i);
            json want;
            // The text is parsed as a JSON literal, so a quote or backslash in a row would have to
            // be escaped here.
            want["NAME"] = json::parse("\"" + std::string(r.nameUtf8) + "\"");
            want["AMOUNT"] = r.amount;
            if (r.born == 0) {
                want["BORN"] = nullptr;
            } else {
                int32_t y, m, d;
                zrtDateToYMD(r.born, &y, &m, &d);
                char buf[16];
                std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
                want["BORN"] = buf;
            }
            want["OK"] = r.ok;
            want["NOTE"] = json::parse("\"" + std::string(r.noteUtf8) + "\"");
            want["WIDE"] = std::string(40, 'w');
            want["_deleted"] = r.deleted;
            // Whole objects are compared, so a missing or additional key fails as well as a wrong
            // value.
            EXPECT_EQ(got, want) << got.dump();
        }
    }
}

}  // namespace
