/*
 * Builds table files in memory from columns and records and writes them to disk, with header
 * numbers that a test may set apart from the real contents. A record's text is laid out from the
 * column widths, then the header, descriptors, records and end byte are joined into one byte
 * vector. The other helpers work on open tables through their method slots, unpack string values
 * and answer error reports.
 */
#include "table_image.h"

#include <algorithm>

namespace timg {

uint32_t Image::naturalRecordLen() const {
    uint32_t len = 1;
    for (const Column& c : columns) len += c.len;
    return len;
}

std::string Image::record(const std::vector<std::string>& fields, char flag) const {
    std::string r(1, flag);
    for (size_t i = 0; i < columns.size(); ++i) {
        std::string t = i < fields.size() ? fields[i] : std::string();
        // Pads a short text and also cuts a long one, so the record keeps its width.
        t.resize(columns[i].len, ' ');
        r += t;
    }
    return r;
}

std::vector<uint8_t> Image::bytes() const {
    uint32_t n = uint32_t(columns.size());
    // Two columns with the default padding give 32 * 2 + 33 + 1 = 98.
    uint32_t hlen = headerLen >= 0 ? uint32_t(headerLen) : 32 * n + 33 + padAfterTerminator;
    uint32_t rlen = recordLen >= 0 ? uint32_t(recordLen) : naturalRecordLen();
    uint32_t cnt = count >= 0 ? uint32_t(count) : uint32_t(records.size());
    // Room for all descriptors and the 0x0D even when headerLen asks for less; the later resize
    // cuts the header to the length asked for.
    std::vector<uint8_t> out(std::max<uint32_t>(hlen, 32 * n + 33), 0);
    out[0] = version;
    out[1] = 24;
    out[2] = 6;
    out[3] = 30;
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(cnt >> (8 * i));
    out[8] = uint8_t(hlen);
    out[9] = uint8_t(hlen >> 8);
    out[10] = uint8_t(rlen);
    out[11] = uint8_t(rlen >> 8);
    out[29] = language;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* d = &out[32 + 32 * i];
        const Column& c = columns[i];
        std::copy_n(c.name.begin(), std::min<size_t>(c.name.size(), 11), d);
        d[11] = uint8_t(c.type);
        d[16] = uint8_t(c.len);
        d[17] = c.type == 'C' ? uint8_t(c.len >> 8) : c.dec;
    }
    out[32 + 32 * n] = 0x0D;
    out.resize(hlen, 0);
    for (const std::string& r : records) out.insert(out.end(), r.begin(), r.end());
    out.push_back(0x1A);
    return out;
}

void Image::write(const std::string& path) const {
    zt::writeFile(path, bytes());
}

std::string text(AREA* lpa, uint32_t index) {
    std::string t = zt::getString(lpa, index);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

int32_t go(AREA* lpa, uint32_t recNo) {
    return zt::call<DBFM_ULONG>(lpa, SLOT_GOTO, uint32_t(recNo));
}

DBFVALUE info(AREA* lpa, uint32_t code, DBFVALUE in) {
    zt::call<DBFM_INFO>(lpa, SLOT_INFO, code, &in);
    return in;
}

std::string takeText(DBFVALUE& v) {
    auto* s = reinterpret_cast<HostString*>(uintptr_t(v.ulValue));
    std::string t = s != nullptr ? std::string(zrtStrText(s), zrtStrLen(s)) : std::string();
    zrtStrRelease(s);
    // The text was copied before the release; zeroing the word keeps a second call from touching
    // the released string.
    v.ulValue = 0;
    return t;
}

int32_t answerZero(AREA*, const DBFERROR*, void* cargo) {
    if (cargo != nullptr) ++*static_cast<int*>(cargo);
    return 0;
}

}  // namespace timg
