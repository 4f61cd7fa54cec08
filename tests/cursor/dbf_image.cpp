/*
 * Builds a DBF table in memory and writes it out without the driver under test. The columns fix
 * the record length and the descriptors, and the records follow the header exactly as stored, with
 * one end-of-file byte behind them. Header length and record count can be overridden, so an image
 * may disagree with its own contents.
 */
#include "dbf_image.h"

#include <algorithm>

#include "support/test_host.h"

namespace image {

uint32_t Table::recordLen() const {
    uint32_t len = 1;
    for (const Column& c : columns) len += c.len;
    return len;
}

std::string Table::record(const std::vector<std::string>& fields, char deletion) const {
    std::string r(1, deletion);
    for (size_t i = 0; i < columns.size(); ++i) {
        std::string text = i < fields.size() ? fields[i] : std::string();
        // Pads or cuts: "R1" in a field of 10 gets eight spaces, and a longer text loses its tail.
        text.resize(columns[i].len, ' ');
        r += text;
    }
    return r;
}

std::vector<uint8_t> Table::bytes() const {
    const uint32_t natural = 32 + 32 * uint32_t(columns.size()) + 1;
    const uint32_t hlen = headerLen ? headerLen : natural;
    const uint32_t rlen = recordLen();
    const uint32_t count = recordCount < 0 ? uint32_t(records.size()) : uint32_t(recordCount);
    std::vector<uint8_t> out(hlen, 0);
    out[0] = 0x03;
    out[1] = 124;
    out[2] = 1;
    out[3] = 1;
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(count >> (8 * i));
    out[8] = uint8_t(hlen);
    out[9] = uint8_t(hlen >> 8);
    out[10] = uint8_t(rlen);
    out[11] = uint8_t(rlen >> 8);
    out[29] = language;
    for (size_t i = 0; i < columns.size(); ++i) {
        uint8_t* d = &out[32 + 32 * i];
        // At most 10 of the 11 name bytes are filled, so a zero ends the name.
        std::copy_n(columns[i].name.begin(), std::min<size_t>(columns[i].name.size(), 10), d);
        d[11] = uint8_t(columns[i].type);
        d[16] = columns[i].len;
        d[17] = columns[i].dec;
    }
    if (natural <= hlen) out[natural - 1] = 0x0D;
    for (const std::string& r : records) out.insert(out.end(), r.begin(), r.end());
    out.push_back(0x1A);
    return out;
}

void Table::write(const std::string& path) const {
    zt::writeFile(path, bytes());
}

Table numbered(uint32_t n) {
    Table t;
    t.columns = {{"NAME", 'C', 10}, {"NUM", 'N', 4}};
    for (uint32_t i = 1; i <= n; ++i) {
        const std::string num = std::to_string(i);
        // n must not pass 9999: the number has four columns, and 4 - num.size() is unsigned.
        t.records.push_back(t.record({"R" + num, std::string(4 - num.size(), ' ') + num}));
    }
    return t;
}

}  // namespace image
