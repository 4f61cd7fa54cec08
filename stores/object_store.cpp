// The object store beside a table with object fields: a compound file with one sub-storage
// per stored object, named field name + object number, and the stream "Number of
// Substorages" that holds the highest object number handed out. One counter serves all
// object fields of the table, so every number is handed out once in the whole store.
#include <cstring>
#include <string>

#include "driver/internal.h"
#include "table/format/coding.h"
#include "table/format/file_names.h"

namespace dbf {

namespace {

constexpr const char16_t* kCountStreamName = format::kObjectCountStream.data();
constexpr uint32_t kWideNameChars = 257;  // names of up to 256 characters
constexpr uint32_t kNumberWidth = 10;
constexpr uint32_t kObjectTextSize = 100;

// The store's file name, kept for the error texts that quote the last full name.
std::string storeName;

// The sub-storage name of every work area, built here (calls never run in parallel).
char nameBuffer[64];

uint8_t* fieldBytes(DBFAREA* a, uint32_t index) {
    return a->lpRecordBuf + a->lpulFieldOffset[index];
}

// The object number in a field; 0 when there is none.
uint32_t objectNumber(DBFAREA* a, uint32_t index) {
    int32_t n = zrtIntFromText(reinterpret_cast<const char*>(fieldBytes(a, index)), kNumberWidth);
    return n > 0 ? uint32_t(n) : 0;
}

void writeObjectCount(DBFAREA* a, uint32_t count) {
    uint8_t bytes[4];
    format::put32(bytes, count);
    uint32_t written = 0;
    IStream_Seek(a->lpObjCountStream, 0, STREAM_SEEK_SET, nullptr);
    IStream_Write(a->lpObjCountStream, bytes, sizeof bytes, &written);
}

int32_t openFailed(DBFAREA* a, uint32_t create) {
    dbfError.uiSubCode = create ? 1105 : 1102;
    dbfError.uiGenCode = create ? 20 : 21;
    dbfError.uiFlags5 = 1;
    dbfError.lpszFile = storeName.c_str();
    return dbfReport(a);
}

// Appends text to the object text, cut to what the buffer holds.
void appendCut(char (&buf)[kObjectTextSize], size_t& len, const char* text, size_t n) {
    size_t room = sizeof buf - 1 - len;
    if (n > room) n = room;
    std::memcpy(buf + len, text, n);
    len += n;
}

// The text that stands for a stored object when the host cannot make objects: the text of
// the empty object and, when the kind is known, "<object text> (<kind>)".
HostString* objectText(HostString* kind) {
    char buf[kObjectTextSize];
    size_t len = 0;
    HostString* empty = zrtValueText(0, DBF_T_OBJECT);
    if (empty) appendCut(buf, len, zrtStrText(empty), zrtStrLen(empty));
    zrtStrRelease(empty);
    if (kind) {
        const char* word = zrtMessageText(437);
        appendCut(buf, len, word, std::strlen(word));
        appendCut(buf, len, " (", 2);
        appendCut(buf, len, zrtStrText(kind), zrtStrLen(kind));
        appendCut(buf, len, ")", 1);
    }
    return zrtStrFromBytes(buf, uint32_t(len));
}

// True when the root holds an element of that name.
bool nameTaken(HostStorage* root, const char* name) {
    char16_t wide[kWideNameChars];
    if (MultiByteToWideChar(name, wide, kWideNameChars) == 0) return true;
    HostStorage* storage = nullptr;
    HostStream* stream = nullptr;
    bool taken = IStorage_OpenStorage(root, wide, STGM_SHARE_EXCLUSIVE, &storage) == 0 ||
                 IStorage_OpenStream(root, wide, STGM_SHARE_EXCLUSIVE, &stream) == 0;
    IStorage_Release(storage);
    IStream_Release(stream);
    return taken;
}

// The number a new object of field `index` gets: the first after the count whose name no
// other field's object holds (object 23 of A1 and object 3 of A12 are both "A123"); 0 when
// the numbers have run out.
uint32_t nextFreeNumber(DBFAREA* a, uint32_t index, uint32_t count) {
    for (uint32_t m = count + 1; m != 0 && m <= uint32_t(INT32_MAX); ++m) {
        if (!nameTaken(a->lpObjStorage, subStorageName(a, index, m))) return m;
    }
    return 0;
}

}  // namespace

const char* subStorageName(DBFAREA* a, uint32_t index, uint32_t n) {
    const char* field = zrtStrText(a->wa.area.lpFields[index].lpName);
    size_t len = 0;
    for (; field[len] != 0 && len < 31; ++len) nameBuffer[len] = field[len];
    for (const char* d = zrtIntToText(int32_t(n), kNumberWidth, 0); *d; ++d) {
        if (*d != ' ' && len < sizeof nameBuffer - 1) nameBuffer[len++] = *d;
    }
    nameBuffer[len] = 0;
    return nameBuffer;
}

uint32_t readObjectCount(DBFAREA* a) {
    uint8_t bytes[4] = {};
    uint32_t got = 0;
    if (a->lpObjCountStream == nullptr) return 0;
    IStream_Seek(a->lpObjCountStream, 0, STREAM_SEEK_SET, nullptr);
    if (IStream_Read(a->lpObjCountStream, bytes, sizeof bytes, &got) != 0 || got != 4) return 0;
    return format::get32(bytes);
}

int32_t dbfOpenObjStore(DBFAREA* a, DBFOPENINFO* request, uint32_t create) {
    storeName =
        format::objectStoreName(a->lpFileName ? zrtStrText(a->lpFileName) : request->szFileName);
    lpszLastFullName = storeName.c_str();

    char16_t wide[kWideNameChars];
    if (MultiByteToWideChar(storeName.c_str(), wide, kWideNameChars) == 0)
        return openFailed(a, create);

    HostStorage* root = nullptr;
    int32_t r;
    if (create) {
        r = StgCreateDocfile(
            wide, STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_DENY_NONE | STGM_READWRITE, 0, &root);
    } else {
        uint32_t share = a->fShared ? STGM_SHARE_DENY_NONE : STGM_SHARE_EXCLUSIVE;
        r = StgOpenStorage(wide, nullptr, STGM_TRANSACTED | STGM_READWRITE | share, nullptr, 0,
                           &root);
        // A read-only table needs no write access to its store's file.
        if (r != 0 && a->fReadOnly)
            r = StgOpenStorage(wide, nullptr, STGM_TRANSACTED | share, nullptr, 0, &root);
    }
    if (r != 0) return openFailed(a, create);
    a->lpObjStorage = root;

    HostStream* count = nullptr;
    if (create) {
        r = IStorage_CreateStream(root, kCountStreamName,
                                  STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, &count);
    } else {
        r = IStorage_OpenStream(root, kCountStreamName, STGM_SHARE_EXCLUSIVE | STGM_READWRITE,
                                &count);
    }
    if (r != 0) return openFailed(a, create);
    a->lpObjCountStream = count;
    if (create) {
        writeObjectCount(a, 0);
        // A new store is complete on disk at once: a crash before the table is closed must
        // not leave a store without its count, which no open would accept.
        IStorage_Commit(root, STGC_OVERWRITE);
    }
    return 0;
}

void objectRead(DBFAREA* a, uint32_t index, DBFVALUE* value) {
    value->ulValue = 0;
    value->uiType = DBF_T_OBJECT;
    value->uiLen = 0;
    value->uiDec = 0;
    uint32_t n = objectNumber(a, index);
    if (n == 0 || n > readObjectCount(a)) return;

    HostString* name = zrtStrFromText(subStorageName(a, index, n));
    zrtHold(&name, 1, 0);
    HostString* kind = zrtStorageTypeText(a->lpObjStorage, name);
    zrtHold(&kind, 1, 0);
    if (zrtObjectSupport(437, 439)) {
        value->ulValue = reinterpret_cast<uintptr_t>(zrtObjectLoad(a->lpObjStorage, name, kind));
    } else {
        value->ulValue = reinterpret_cast<uintptr_t>(objectText(kind));
        value->uiType = DBF_T_STRING;
    }
    zrtRelease(&kind, 0);
    zrtRelease(&name, 0);
    zrtStrRelease(kind);
    zrtStrRelease(name);
}

void objectWrite(DBFAREA* a, uint32_t index, HostObject* object) {
    if (!zrtObjectSupport(437, 439)) return;
    // A store that could not be opened (the open went on past its error) takes nothing, and
    // the field keeps the number it holds.
    if (a->lpObjStorage == nullptr || a->lpObjCountStream == nullptr) return;
    uint32_t n = objectNumber(a, index);
    uint32_t count = readObjectCount(a);
    bool isNew = n == 0 || n > count;
    uint32_t m = isNew ? nextFreeNumber(a, index, count) : n;

    HostString* name = zrtStrFromText(subStorageName(a, index, m));
    if (!isNew) {
        char16_t wide[kWideNameChars];
        if (MultiByteToWideChar(zrtStrText(name), wide, kWideNameChars) != 0)
            IStorage_DestroyElement(a->lpObjStorage, wide);
    }
    // The number is handed out only once the object is saved; a number past 32 bits is
    // never handed out.
    if (m != 0 && zrtObjectSave(a->lpObjStorage, name, object)) {
        if (isNew) writeObjectCount(a, m);
    } else {
        m = 0;
    }
    zrtStrRelease(name);
    writeBlockNumber(fieldBytes(a, index), a->wa.area.lpFields[index].uiLen, m);
}

void closeObjStore(DBFAREA* a) {
    if (a->lpObjCountStream != nullptr) {
        IStream_Commit(a->lpObjCountStream, STGC_OVERWRITE);
        IStream_Release(a->lpObjCountStream);
        a->lpObjCountStream = nullptr;
    }
    if (a->lpObjStorage != nullptr) {
        IStorage_Commit(a->lpObjStorage, STGC_OVERWRITE);
        IStorage_Release(a->lpObjStorage);
        a->lpObjStorage = nullptr;
    }
}

}  // namespace dbf
