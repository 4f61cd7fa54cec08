#include "table/format.h"

#include <cstring>

#include "driver/internal.h"

namespace dbf::format {

namespace {

struct FieldKind {
    char letter;
    uint32_t hostType;
};
constexpr FieldKind kFieldKinds[] = {
    {'C', DBF_T_STRING},  {'N', DBF_T_NUMBER}, {'F', DBF_T_NUMBER}, {'D', DBF_T_DATE},
    {'L', DBF_T_LOGICAL}, {'M', DBF_T_MEMO},   {'O', DBF_T_OBJECT},
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
uint8_t twoDigits(const char* p) {
    return uint8_t(10 * (p[0] - '0') + (p[1] - '0'));
}

}  // namespace

uint32_t hostTypeOfLetter(char letter) {
    for (const FieldKind& kind : kFieldKinds)
        if (kind.letter == letter) return kind.hostType;
    return DBF_T_NIL;
}

uint32_t fixedWidthOfHostType(uint32_t hostType) {
    switch (hostType) {
        case DBF_T_DATE:
            return 8;
        case DBF_T_OBJECT:
            return 10;
        case DBF_T_LOGICAL:
            return 1;
        case DBF_T_MEMO:
            return 10;
        default:
            return 0;
    }
}

uint32_t descriptorWidth(const uint8_t* descriptor) {
    // A character field's length is 16 bits wide; every other type uses the low byte only.
    if (descriptor[kDescType] == 'C') return get16(descriptor + kDescLen);
    return descriptor[kDescLen];
}

void fieldFromDescriptor(const uint8_t* descriptor, DBFFIELD* field) {
    char letter = char(descriptor[kDescType]);
    field->cType = letter;
    field->uiTypeCode = hostTypeOfLetter(letter);
    field->uiLen = descriptorWidth(descriptor);
    field->uiDec = (letter == 'N' || letter == 'F') ? descriptor[kDescDec] : 0;
}

uint32_t descriptorNameLength(const uint8_t* descriptor) {
    const void* zero = std::memchr(descriptor + kDescName, 0, kDescNameLen);
    return zero ? uint32_t(static_cast<const uint8_t*>(zero) - descriptor) : kDescNameLen;
}

FieldDescription describeField(const DBFFIELD& field, uint8_t* descriptor) {
    FieldDescription d{field.uiLen, false, false};
    uint8_t& letter = descriptor[kDescType];
    uint8_t& length = descriptor[kDescLen];
    uint8_t& decimals = descriptor[kDescDec];
    switch (field.uiTypeCode) {
        case DBF_T_INTEGER:
        case DBF_T_NUMBER:
        case DBF_T_NUMBER12:
            // A number keeps its own letter; a field defined by type code alone becomes "N".
            letter = (field.cType == 'F') ? 'F' : 'N';
            length = uint8_t(field.uiLen);
            decimals = uint8_t(field.uiDec);
            break;
        case DBF_T_STRING:
            letter = 'C';
            put16(descriptor + kDescLen, field.uiLen);
            break;
        case DBF_T_DATE:
        case DBF_T_LOGICAL:
        case DBF_T_MEMO:
        case DBF_T_OBJECT:
            letter = field.uiTypeCode == DBF_T_DATE      ? 'D'
                     : field.uiTypeCode == DBF_T_LOGICAL ? 'L'
                     : field.uiTypeCode == DBF_T_MEMO    ? 'M'
                                                         : 'O';
            d.width = fixedWidthOfHostType(field.uiTypeCode);
            length = uint8_t(d.width);
            d.memo = field.uiTypeCode == DBF_T_MEMO;
            d.object = field.uiTypeCode == DBF_T_OBJECT;
            break;
        default:
            letter = 'U';
            length = uint8_t(field.uiLen);
            break;
    }
    return d;
}

const CodePageRow kCodePageTable[kCodePageRows] = {
    {1, 437},    {105, 620},  {106, 737}, {2, 850},     {100, 852},   {103, 861},   {102, 865},
    {101, 866},  {104, 895},  {107, 857}, {108, 863},   {200, 1250},  {201, 1251},  {3, 1252},
    {203, 1253}, {202, 1254}, {4, 10000}, {152, 10006}, {150, 10007}, {151, 10029},
};

uint8_t languageByteOfCodePage(uint32_t codePage) {
    for (const CodePageRow& row : kCodePageTable)
        if (row.codePage == codePage) return row.languageByte;
    return 0;
}

uint32_t codePageOfLanguageByte(uint8_t languageByte) {
    for (const CodePageRow& row : kCodePageTable)
        if (row.languageByte == languageByte) return row.codePage;
    return 0;
}

bool isAnsiLanguageByte(uint8_t b) {
    return b == 3 || (b >= 200 && b <= 203);
}

void setTextKind(DBFAREA* a, bool ansi) {
    a->fAnsi = ansi ? 1 : 0;
    a->lockDesc.ulLockBase = ansi ? kAnsiLockBase : kOemLockBase;
    a->lockDesc.ulLockBaseLess1 = a->lockDesc.ulLockBase - 1;
}

void putDateBytes(uint8_t* header, const char* yyyymmdd) {
    // Without a date from the host the stored date stays as it was.
    if (yyyymmdd == nullptr) return;
    for (int i = 0; i < 8; ++i)
        if (!isDigit(yyyymmdd[i])) return;
    header[kHdrYear] = twoDigits(yyyymmdd + 2);
    header[kHdrMonth] = twoDigits(yyyymmdd + 4);
    header[kHdrDay] = twoDigits(yyyymmdd + 6);
}

int32_t yearOfDateByte(uint8_t byte) {
    return byte < 80 ? 2000 + byte : 1900 + byte;
}

uint32_t recordsInFileOfSize(const DBFAREA* a, uint64_t fileSize) {
    if (a->uiRecordLen == 0 || fileSize <= a->uiHeaderLen) return 0;
    uint64_t records = (fileSize - a->uiHeaderLen) / a->uiRecordLen;
    return records > UINT32_MAX ? UINT32_MAX : uint32_t(records);
}

}  // namespace dbf::format

namespace dbf {

void countRecordsFromFileSize(DBFAREA* a) {
    uint64_t size = zrtFileSeek(a->hDbfFile, 0, 2);
    // A failed seek leaves the count as it was rather than counting no records.
    if (size == UINT64_MAX) return;
    a->ulRecCount = format::recordsInFileOfSize(a, size);
}

}  // namespace dbf
