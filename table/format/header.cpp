/*
 * Translates between the bytes at the start of a table file and a TableLayout. On reading, the
 * version byte selects a family, the family selects a DescriptorForm, and readLayout() walks the
 * descriptors with it, summing widths into record offsets. Reading is lenient: it keeps fields of
 * unknown type and leaves most contradictions for layoutProblems() to report, so a caller runs
 * that check before relying on the offsets. Writing goes the other way, one header or descriptor
 * at a time, in the 32-byte forms.
 */
#include "table/format/header.h"

#include <cstring>

#include "table/format/coding.h"
#include "table/format/field_kind.h"

namespace dbf::format {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Folds ASCII letters only; other bytes must match exactly, so the result does not depend on a
// locale or code page.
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

// The initialisers follow the member order of DescriptorForm: first, size, nameLength, type,
// length, decimals. Both objects are static, so the returned reference stays valid for the whole
// run.
const DescriptorForm& descriptorForm(TableFamily family) {
    static constexpr DescriptorForm kShort{kHeaderSize, kDescriptorSize, kDescNameLen,
                                           kDescType,   kDescLen,        kDescDec};
    static constexpr DescriptorForm kLevel7{kLevel7HeaderSize,  kLevel7DescriptorSize,
                                            kLevel7DescNameLen, kLevel7DescType,
                                            kLevel7DescLen,     kLevel7DescDec};
    return family == TableFamily::kLevel7 ? kLevel7 : kShort;
}

uint32_t descriptorWidth(const uint8_t* descriptor, TableFamily family) {
    if (family == TableFamily::kLevel7) return descriptor[kLevel7DescLen];
    // A character field uses the decimals byte as the high byte of its length: bytes 0x2C 0x01 at
    // 16 and 17 mean 300.
    if (descriptor[kDescType] == 'C') return get16(descriptor + kDescLen);
    return descriptor[kDescLen];
}

uint32_t descriptorNameLength(const uint8_t* descriptor, TableFamily family) {
    const uint32_t most = descriptorForm(family).nameLength;
    // The search stops at the form's name length, because a name that fills its space has no zero
    // byte and the search would run on into the type letter. The difference of pointers is a
    // length because the name starts at byte 0.
    const void* zero = std::memchr(descriptor + kDescName, 0, most);
    return zero ? uint32_t(static_cast<const uint8_t*>(zero) - descriptor) : most;
}

void putDateBytes(uint8_t* header, const char* yyyymmdd) {
    // Without a date from the host the stored date stays as it was.
    if (yyyymmdd == nullptr) return;
    // All eight characters are checked before anything is stored, so the three date bytes change
    // together or not at all. A shorter string ends the loop at its closing zero, before anything
    // beyond it is read.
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
    // Bytes 126 and 26 both give 2026, while 95 gives 1995.
    if (byte >= 100) return 1900 + byte;
    return byte < 80 ? 2000 + byte : 1900 + byte;
}

// Matches whole version bytes, not bits. A byte such as 0x0C therefore lands in kStandard although
// its low three bits are 4; versionIsLevel7() tells such bytes apart.
TableFamily tableFamilyOf(uint8_t version) {
    switch (version) {
        case 0x30:
        case 0x31:
        case 0x32:
            return TableFamily::kExtended;
        case 0x43:
        case 0x63:
        case 0x8B:
        case 0xCB:
            return TableFamily::kLevel4;
        case 0xF5:
        case 0xFB:
            return TableFamily::kFptMemo;
        case 0x04:
        case 0x8C:
            return TableFamily::kLevel7;
        default:
            return TableFamily::kStandard;
    }
}

std::string layoutName(uint8_t version) {
    switch (version) {
        case 0x03:
            return "standard";
        case 0x83:
            return "standard with DBT memo file";
        case 0x30:
            return "extended";
        case 0x31:
            return "extended with autoincrement";
        case 0x32:
            return "extended with varchar and varbinary";
        case 0x43:
            return "level-4 SQL table";
        case 0x63:
            return "level-4 SQL system table";
        case 0x8B:
            return "level-4 with DBT memo file";
        case 0xCB:
            return "level-4 SQL table with DBT memo file";
        case 0xF5:
            return "standard with FPT memo file";
        case 0xFB:
            return "older variant with DBT memo file (0xFB)";
        case 0x04:
            return "level 7 (read only)";
        case 0x8C:
            return "level 7 with level-4 DBT memo file (read only)";
        default:
            // Reached by bytes without a case of their own; 0x04 and 0x8C have been answered
            // above.
            if ((version & 7) == 4) return "level 7";
            return "unknown (version byte " + std::to_string(version) + ")";
    }
}

// Bits are handed out in sequence, so fields must be passed in table order with the same counter.
// A nullable 'V' field with *next at 3 gets shorter 3 and null 4, and leaves *next at 5.
NullBits takeNullBits(char type, uint8_t flags, int32_t* next) {
    NullBits bits;
    if (type == 'V' || type == 'Q') bits.shorter = (*next)++;
    if ((flags & kFieldFlagNullable) != 0) bits.null = (*next)++;
    return bits;
}

int32_t TableLayout::nullFlagsField() const {
    if (family() != TableFamily::kExtended) return -1;
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].type == kNullFlagsLetter) return int32_t(i);
    return -1;
}

// The result runs parallel to `fields`; the null-flags field keeps -1 in its own entry and uses up
// no bit. For a nullable C, a plain V and a nullable V, the bits are null 0, shorter 1, then
// shorter 2 and null 3.
std::vector<NullBits> TableLayout::nullBits() const {
    std::vector<NullBits> bits(fields.size());
    if (nullFlagsField() < 0) return bits;
    int32_t next = 0;
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].type != kNullFlagsLetter)
            bits[i] = takeNullBits(fields[i].type, fields[i].flags, &next);
    return bits;
}

// Summed in 64 bits so that large widths from a damaged header cannot wrap round to a plausible
// record length.
uint64_t TableLayout::fieldsWidth() const {
    uint64_t width = 1;
    for (const FieldLayout& f : fields) width += f.length;
    return width;
}

// Three fields put it at 32 + 3 * 32 = 128, or at 68 + 3 * 48 = 212 in level 7.
uint64_t TableLayout::terminatorOffset() const {
    const DescriptorForm& form = descriptorForm(family());
    return form.first + uint64_t(form.size) * fields.size();
}

// Takes no size, so the caller must have made sure of the 32 bytes first, as readLayout() does.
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
    // Cleared before the first check, so a reused layout holds no fields of an earlier table even
    // when reading fails.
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
    // The stated header length may exceed the bytes at hand; the smaller of the two bounds the
    // descriptor loop, so a cut-off header yields fewer fields instead of a read past the buffer.
    const size_t end = layout->headerLength < size ? layout->headerLength : size;
    const TableFamily family = layout->family();
    const DescriptorForm& form = descriptorForm(family);
    // Can fail for level 7 alone, whose header takes 68 bytes; the 32 of the other families was
    // tested above.
    if (layout->headerLength < form.first) {
        *problem = "the header length " + std::to_string(layout->headerLength) + " is below " +
                   std::to_string(form.first) + ", the header's own size in its layout";
        return false;
    }
    // The size is tested as well because a header may state 68 bytes or more in a shorter file;
    // the language name is then left as it was.
    if (family == TableFamily::kLevel7 && size >= form.first) {
        // A name for people: a byte other than printable ASCII shows as '?'.
        const auto* name = reinterpret_cast<const char*>(bytes + kLevel7LanguageName);
        layout->languageName.assign(name, strnlen(name, kLevel7LanguageNameLen));
        for (char& c : layout->languageName)
            if (c < 0x20 || c > 0x7E) c = '?';
    }
    // Byte 0 of a record is the deletion flag. Widths of 10 and 8 give the offsets 1 and 11.
    uint32_t offset = 1;
    // Only whole descriptors are read: with `end` at 97 the loop takes those at 32 and 64 and
    // stops at 96.
    for (size_t at = form.first; at + form.size <= end; at += form.size) {
        const uint8_t* d = bytes + at;
        if (d[kDescName] == kTerminator) break;
        FieldLayout f;
        f.name.assign(reinterpret_cast<const char*>(d + kDescName),
                      descriptorNameLength(d, family));
        f.type = char(d[form.type]);
        const FieldKind* kind = fieldKindOf(f.type, family);
        // A kind with a fixed width overrides the descriptor's length. An unknown letter has no
        // kind and takes the stated width, so the fields after it still get offsets.
        f.length = kind && kind->fixedWidth ? kind->fixedWidth : descriptorWidth(d, family);
        f.decimals = kind && kind->hasDecimals ? d[form.decimals] : 0;
        // Flags stay 0 in the other families, so nullable() and autoIncrement() are false there.
        // Type and flags must both be set before autoIncrement() is asked below.
        if (family == TableFamily::kExtended) f.flags = d[kDescFlags];
        if (family == TableFamily::kExtended && f.autoIncrement()) {
            f.autoNext = get32(d + kDescAutoNext);
            f.autoStep = d[kDescAutoStep];
        }
        f.offset = offset;
        offset += f.length;
        layout->fields.push_back(std::move(f));
    }
    return true;
}

// Gathers every problem it finds instead of stopping at the first.
std::vector<std::string> layoutProblems(const TableLayout& layout, uint64_t fileSize) {
    std::vector<std::string> problems;
    const uint64_t descriptorsEnd = layout.terminatorOffset();
    // The 1 is the terminator: three 32-byte descriptors need a header length of at least 129. A
    // larger one is accepted, since some layouts keep more bytes after the terminator.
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
        // Compares with earlier fields only and stops at the first match, so each repeated name is
        // reported once, at the later field.
        for (size_t j = 0; j < i; ++j)
            if (!f.name.empty() && sameName(f.name, layout.fields[j].name)) {
                problems.push_back(which + " has the name of field " + std::to_string(j + 1));
                break;
            }
        const FieldKind* kind = fieldKindOf(f.type, layout.family());
        if (kind == nullptr) {
            problems.push_back(which + " has the unknown type letter '" + std::string(1, f.type) +
                               "'");
            // Without a kind there are no width rules to test against.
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
    // Zeroing also clears the byte at kHdrChangeUnderway, so writing this image over a table's
    // header removes the mark of a change under way.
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

void writeDescriptor(const FieldLayout& field, uint8_t* descriptor, TableFamily family) {
    std::memset(descriptor, 0, kDescriptorSize);
    // At most 10 of the 11 bytes are filled, so a zero always ends the name: "CUSTOMERNAME" is
    // stored as "CUSTOMERNA".
    std::memcpy(descriptor + kDescName, field.name.data(),
                field.name.size() < kDescNameLen - 1 ? field.name.size() : kDescNameLen - 1);
    descriptor[kDescType] = uint8_t(field.type);
    // Decimals are not written for a character field because byte 17 holds the high half of its
    // length. Other types keep just the low byte of the length, so their width must not exceed
    // 255.
    if (field.type == 'C') {
        put16(descriptor + kDescLen, field.length);
    } else {
        descriptor[kDescLen] = uint8_t(field.length);
        descriptor[kDescDec] = uint8_t(field.decimals);
    }
    // readLayout() does not read this offset back but works it out from the widths, so
    // field.offset has to agree with the order of the descriptors.
    if (family == TableFamily::kExtended) put32(descriptor + 12, field.offset);
    // Writers of the FPT-memo layout mark blob fields binary too.
    if (family == TableFamily::kExtended || family == TableFamily::kFptMemo)
        descriptor[kDescFlags] = field.flags;
    if (family == TableFamily::kExtended && field.autoIncrement()) {
        put32(descriptor + kDescAutoNext, field.autoNext);
        descriptor[kDescAutoStep] = field.autoStep;
    }
}

}  // namespace dbf::format
