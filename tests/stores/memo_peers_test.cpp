// Memo texts shared with other software: the texts of a table written by another library,
// and the texts of tables made here as two peer readers see them.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "stores/memo_table.h"

namespace {

namespace fs = std::filesystem;
using memo::kMore;
using memo::kNotes;
using memo::MemoTable;

// A CP1252 character is one byte and takes at least one in UTF-8, so an output as long as the
// input has room for the whole text. The unused tail is cut off at the end: "ü" comes in as two
// bytes and goes out as the single byte FC, which leaves one byte to drop.
std::string toCp1252(const std::string& utf8) {
    iconv_t cd = iconv_open("CP1252", "UTF-8");
    std::string out(utf8.size(), '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &dst, &outLeft), size_t(-1)) << utf8;
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// Hex keeps each text on one line of the readers' output even when the text has line breaks of its
// own. The loop variable is unsigned because a byte such as FC could otherwise be negative and
// index before the digits; here it gives 15 and 12, so "fc".
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The lines a peer reader prints for a table: the hex of each record's memo text.
std::vector<std::string> peerTexts(const std::string& reader, const std::string& table,
                                   const std::string& field) {
    // The quotes keep a table path with spaces in one argument, and 2>&1 brings a reader's error
    // text into the output, where the failure message below can show it.
    const std::string command = "/usr/bin/python3 " ZEPHDBF_SOURCE_DIR
                                "/tests/stores/read_memos.py " +
                                reader + " '" + table + "' " + field + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::string> lines;
    if (!pipe) return lines;
    char buffer[1 << 16];
    std::string all;
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) all.append(buffer, n);
    // pclose waits for the reader to end and gives its exit status, so it comes after the pipe is
    // read to its end.
    EXPECT_EQ(pclose(pipe), 0) << reader << ": " << all.substr(0, 2000);
    std::istringstream in(all);
    // An empty memo text gives an empty line, which still counts as a record.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(MemoFixture, TextsWrittenByAnotherLibraryReadBack) {
    zt::TempDir dir;
    fs::copy_file(zt::fixture("DB3MEMO.DBF"), dir.file("DB3MEMO.DBF"));
    fs::copy_file(zt::fixture("DB3MEMO.DBT"), dir.file("DB3MEMO.DBT"));
    std::ifstream json(zt::fixture("DB3MEMO.json"));
    const nlohmann::json expected = nlohmann::json::parse(json);
    AREA* lpa = zt::openTable(dir.file("DB3MEMO.DBF"), false, true);
    ASSERT_NE(lpa, nullptr);
    const uint32_t notes = uint32_t(zrtFieldIndex(lpa, "NOTES"));
    for (const auto& row : expected["rows"]) {
        ASSERT_EQ(zt::call<DBFM_ULONG>(lpa, SLOT_GOTO, row["_recno"].get<uint32_t>()), 0);
        // The JSON holds UTF-8 while the table's texts are compared as raw CP1252 bytes, so the
        // expected side is converted.
        EXPECT_EQ(zt::getString(lpa, notes), toCp1252(row["NOTES"].get<std::string>()))
            << "record " << row["_recno"];
    }
    zt::closeArea(lpa);
}

TEST(MemoFixture, TextsWrittenHereIntoTheirFileStayReadableByItsMaker) {
    zt::TempDir dir;
    const std::string table = dir.file("DB3MEMO.DBF");
    fs::copy_file(zt::fixture("DB3MEMO.DBF"), table);
    fs::copy_file(zt::fixture("DB3MEMO.DBT"), dir.file("DB3MEMO.DBT"));
    AREA* lpa = zt::openTable(table);
    ASSERT_NE(lpa, nullptr);
    const uint32_t notes = uint32_t(zrtFieldIndex(lpa, "NOTES"));
    std::vector<std::string> texts;
    for (uint32_t r = 1; r <= 8; ++r) {
        ASSERT_EQ(zt::call<DBFM_ULONG>(lpa, SLOT_GOTO, uint32_t(r)), 0);
        std::string text = zt::getString(lpa, notes);
        // Three records get a new text: a short one, one of 900 bytes that needs more than one
        // 512-byte block, and one that grows what was there. The other five are only read, and
        // must come through the writes around them unchanged.
        if (r == 2) text = "rewritten in place";
        if (r == 5) text = std::string(900, 'z');
        if (r == 7) text += " and more";
        if (r == 2 || r == 5 || r == 7) {
            ASSERT_EQ(zt::putString(lpa, notes, text), 0);
        }
        texts.push_back(text);
    }
    // The readers are separate processes and see only what is in the files, so the table is closed
    // first.
    zt::closeArea(lpa);
    for (const char* reader : {"dbfread", "dbf"}) {
        const std::vector<std::string> lines = peerTexts(reader, table, "NOTES");
        ASSERT_EQ(lines.size(), texts.size()) << reader;
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(lines[i], hex(texts[i])) << reader << " record " << i + 1;
        }
    }
}

TEST_F(MemoTable, PeerReadersSeeTheTextsWrittenHere) {
    // The lengths 510, 511 and 512 leave two, one and no bytes of a 512-byte block for an end
    // mark, and 1600 runs into a fourth block. The literal with FC and DF is split because the "e"
    // after DF would be read as another hex digit.
    const std::string texts[] = {"",
                                 "Short memo.",
                                 std::string(510, 'a'),
                                 std::string(511, 'b'),
                                 std::string(512, 'c'),
                                 std::string(1600, 'd'),
                                 "Gr\xFC\xDF"
                                 "e aus K\xF6ln \x80",
                                 "line one\nline two\n\tindented"};
    for (size_t i = 0; i < std::size(texts); ++i) {
        // SetUp has already appended the first record.
        if (i > 0) append();
        // The 700 bytes written first take two blocks, so the next put meets an existing text: a
        // short one could leave some of the x bytes behind it, and 1600 bytes cannot fit in its
        // place.
        ASSERT_EQ(zt::putString(lpa_, kNotes, std::string(700, 'x')), 0);
        ASSERT_EQ(zt::putString(lpa_, kNotes, texts[i]), 0) << "a rewrite or an append";
        ASSERT_EQ(zt::putString(lpa_, kMore, texts[(i + 3) % std::size(texts)]), 0);
    }
    zt::closeArea(lpa_);
    lpa_ = nullptr;
    for (const char* reader : {"dbfread", "dbf"}) {
        // The shift must match the offset used when MORE was written: record 6 (i = 5) holds
        // texts[5] in NOTES and texts[(5 + 3) % 8], the empty text, in MORE.
        for (auto [field, shift] : {std::pair{"NOTES", size_t(0)}, std::pair{"MORE", size_t(3)}}) {
            const std::vector<std::string> lines = peerTexts(reader, table_, field);
            ASSERT_EQ(lines.size(), std::size(texts)) << reader;
            for (size_t i = 0; i < std::size(texts); ++i) {
                EXPECT_EQ(lines[i], hex(texts[(i + shift) % std::size(texts)]))
                    << reader << " " << field << " record " << i + 1;
            }
        }
    }
}

}  // namespace
