#include "table/format/header.h"

#include <cstring>

#include "table/format/coding.h"
#include "table/format/field_kind.h"

namespace dbf::format {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

uint32_t descriptorWidth(const uint8_t* descriptor) {
    if (descriptor[kDescType] == 'C') return get16(descriptor + kDescLen);
    return descriptor[kDescLen];
}

uint32_t descriptorNameLength(const uint8_t* descriptor) {
    const void* zero = std::memchr(descriptor + kDescName, 0, kDescNameLen);
    return zero ? uint32_t(static_cast<const uint8_t*>(zero) - descriptor) : kDescNameLen;
}

void putDateBytes(uint8_t* header, const char* yyyymmdd) {
    // Without a date from the host the stored date stays as it was.
    if (yyyymmdd == nullptr) return;
    for (int i = 0; i < 8; ++i)
        if (!isDigit(yyyymmdd[i])) return;
    auto number = [&](int from, int n) {
        int v = 0;
        for (int i = from; i < from + n; ++i) v = 10 * v + (yyyymmdd[i] - '0');
        return v;
    };
    const int year = number(0, 4);
    if (year < 1900 || year > 1900 + 255) return;
    header[kHdrYear] = uint8_t(year - 1900);
    header[kHdrMonth] = uint8_t(number(4, 2));
    header[kHdrDay] = uint8_t(number(6, 2));
}

int32_t yearOfDateByte(uint8_t byte) {
    if (byte >= 100) return 1900 + byte;
    return byte < 80 ? 2000 + byte : 1900 + byte;
}

uint64_t TableLayout::fieldsWidth() const {
    uint64_t width = 1;
    for (const FieldLayout& f : fields) width += f.length;
    return width;
}

void readHeader(const uint8_t* header, TableLayout* layout) {
    layout->version = header[kHdrVersion];
    layout->yearByte = header[kHdrYear];
    layout->month = header[kHdrMonth];
    layout->day = header[kHdrDay];
    layout->records = get32(header + kHdrRecCount);
    layout->headerLength = get16(header + kHdrHeaderLen);
    layout->recordLength = get16(header + kHdrRecordLen);
    layout->tableFlags = header[kHdrTableFlags];
    layout->languageByte = header[kHdrLanguage];
}

bool readLayout(const uint8_t* bytes, size_t size, TableLayout* layout, std::string* problem) {
    layout->fields.clear();
    if (size < kHeaderSize) {
        *problem = "the file is shorter than a table's 32-byte header";
        return false;
    }
    readHeader(bytes, layout);
    if (layout->headerLength < kHeaderSize) {
        *problem = "the header length " + std::to_string(layout->headerLength) + " is below 32";
        return false;
    }
    const size_t end = layout->headerLength < size ? layout->headerLength : size;
    uint32_t offset = 1;
    for (size_t at = kHeaderSize; at + kDescriptorSize <= end; at += kDescriptorSize) {
        const uint8_t* d = bytes + at;
        if (d[kDescName] == kTerminator) break;
        FieldLayout f;
        f.name.assign(reinterpret_cast<const char*>(d + kDescName), descriptorNameLength(d));
        f.type = char(d[kDescType]);
        const FieldKind* kind = fieldKindOfLetter(f.type);
        f.length = kind && kind->fixedWidth ? kind->fixedWidth : descriptorWidth(d);
        f.decimals = kind && kind->hasDecimals ? d[kDescDec] : 0;
        f.offset = offset;
        offset += f.length;
        layout->fields.push_back(std::move(f));
    }
    return true;
}

std::vector<std::string> layoutProblems(const TableLayout& layout, uint64_t fileSize) {
    std::vector<std::string> problems;
    const uint64_t descriptorsEnd = kHeaderSize + uint64_t(kDescriptorSize) * layout.fields.size();
    if (layout.headerLength < descriptorsEnd + 1)
        problems.push_back("the header length " + std::to_string(layout.headerLength) +
                           " leaves no room for the terminator after " +
                           std::to_string(layout.fields.size()) + " field descriptors");
    if (layout.headerLength > fileSize)
        problems.push_back("the header length " + std::to_string(layout.headerLength) +
                           " is beyond the end of the file (" + std::to_string(fileSize) +
                           " bytes)");
    if (layout.fields.empty()) problems.push_back("the table has no field descriptors");
    if (layout.recordLength != layout.fieldsWidth())
        problems.push_back("the record length " + std::to_string(layout.recordLength) +
                           " is not 1 + the fields' widths (" +
                           std::to_string(layout.fieldsWidth()) + ")");
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const FieldLayout& f = layout.fields[i];
        const std::string which = "field " + std::to_string(i + 1) + " (" + f.name + ")";
        if (f.name.empty()) problems.push_back("field " + std::to_string(i + 1) + " has no name");
        for (size_t j = 0; j < i; ++j)
            if (!f.name.empty() && sameName(f.name, layout.fields[j].name)) {
                problems.push_back(which + " has the name of field " + std::to_string(j + 1));
                break;
            }
        const FieldKind* kind = fieldKindOfLetter(f.type);
        if (kind == nullptr) {
            problems.push_back(which + " has the unknown type letter '" + std::string(1, f.type) +
                               "'");
            continue;
        }
        if (const char* problem = widthProblem(*kind, f.length, f.decimals))
            problems.push_back(which + " has the length " + std::to_string(f.length) +
                               (kind->hasDecimals
                                    ? " and " + std::to_string(f.decimals) + " decimals"
                                    : std::string()) +
                               ": " + problem);
    }
    return problems;
}

void writeHeader(const TableLayout& layout, uint8_t* header) {
    std::memset(header, 0, kHeaderSize);
    header[kHdrVersion] = layout.version;
    header[kHdrYear] = layout.yearByte;
    header[kHdrMonth] = layout.month;
    header[kHdrDay] = layout.day;
    put32(header + kHdrRecCount, layout.records);
    put16(header + kHdrHeaderLen, layout.headerLength);
    put16(header + kHdrRecordLen, layout.recordLength);
    header[kHdrTableFlags] = layout.tableFlags;
    header[kHdrLanguage] = layout.languageByte;
}

void writeDescriptor(const FieldLayout& field, uint8_t* descriptor) {
    std::memset(descriptor, 0, kDescriptorSize);
    std::memcpy(descriptor + kDescName, field.name.data(),
                field.name.size() < kDescNameLen - 1 ? field.name.size() : kDescNameLen - 1);
    descriptor[kDescType] = uint8_t(field.type);
    if (field.type == 'C') {
        put16(descriptor + kDescLen, field.length);
    } else {
        descriptor[kDescLen] = uint8_t(field.length);
        descriptor[kDescDec] = uint8_t(field.decimals);
    }
}

}  // namespace dbf::format
