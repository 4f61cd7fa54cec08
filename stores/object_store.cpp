// The object store beside a table with object fields: a compound file with one sub-storage
// per stored object, named field name + object number, and the stream "Number of
// Substorages" that holds the highest object number handed out. One counter serves all
// object fields of the table, so every number is handed out once in the whole store. A
// replaced object leaves the store only once the object that replaces it is saved whole.
//
// An exclusive table commits its store only at close, after its records: a close whose
// commit fails (a full disk, an I/O error) or a program killed before it leaves records
// holding numbers past the store's count. Such a record reads as holding no object, and no
// new object ever takes its number: numbering starts past the highest number any record
// holds, found once per open before the first new object.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "driver/error_codes.h"
#include "driver/internal.h"
#include "table/format/coding.h"
#include "table/format/file_names.h"
#include "table/shared_steps.h"

namespace dbf {

namespace {

constexpr const char16_t* kCountStreamName = format::kObjectCountStream.data();
constexpr uint32_t kWideNameChars = 257;  // names of up to 256 characters
constexpr uint32_t kNumberWidth = 10;
constexpr uint32_t kObjectTextSize = 100;
constexpr uint32_t kScanChunk = 1u << 20;  // bytes of records read at a time for their numbers
// Names no object carries, for every object's name ends in a digit: a replacing object is
// saved under the first, and the object it replaces steps aside under the second until the
// new one has taken its name.
constexpr const char* kIncomingName = "incoming object";
constexpr const char16_t* kIncomingWide = u"incoming object";
constexpr const char16_t* kOutgoingWide = u"outgoing object";

// The store's file name, kept for the error texts that quote the last full name.
std::string storeName;

// The sub-storage name of every work area, built here (calls never run in parallel).
char nameBuffer[64];

uint8_t* fieldBytes(DBFAREA* a, uint32_t index) {
    return a->lpRecordBuf + a->lpulFieldOffset[index];
}

// The object number of a field's bytes; 0 when there is none.
uint32_t numberIn(const uint8_t* field) {
    int32_t n = zrtIntFromText(reinterpret_cast<const char*>(field), kNumberWidth);
    return n > 0 ? uint32_t(n) : 0;
}

// The object number in a field of the current record.
uint32_t objectNumber(DBFAREA* a, uint32_t index) {
    return numberIn(fieldBytes(a, index));
}

bool writeObjectCount(DBFAREA* a, uint32_t count) {
    uint8_t bytes[4];
    format::put32(bytes, count);
    uint32_t written = 0;
    return IStream_Seek(a->lpObjCountStream, 0, STREAM_SEEK_SET, nullptr) == 0 &&
           IStream_Write(a->lpObjCountStream, bytes, sizeof bytes, &written) == 0 &&
           written == sizeof bytes;
}

// The store's file name, from the table's full name: the name open found it under.
std::string storeFileName(DBFAREA* a, const char* tableName) {
    const char* table = a->lpFileName ? zrtStrText(a->lpFileName) : tableName;
    return a->fObjStoreOtherCase ? format::objectStoreNameInOtherCase(table)
                                 : format::objectStoreName(table);
}

// Reports a failure of the store with what the storage said of it: the system's error and,
// in words, the reason (an empty reason leaves the record's text alone).
int32_t reportStoreFailure(DBFAREA* a, const std::string& file, uint32_t osError, const char* why) {
    dbfError.uiOsCode = osError;
    dbfError.lpszFile = file.c_str();
    int32_t answer = why && *why ? reportWithText(a, why) : dbfReport(a);
    return answer != 0 ? answer : -1;
}

int32_t reportStorage(DBFAREA* a, const std::string& file) {
    const char* why = nullptr;
    uint32_t os = StgLastFailure(&why);
    return reportStoreFailure(a, file, os, why);
}

int32_t openFailed(DBFAREA* a, uint32_t create, int32_t result = 0) {
    dbfError.uiSubCode = create ? DBF_SUB_CREATE_MEMO : DBF_SUB_OPEN_MEMO;
    dbfError.uiGenCode = create ? DBF_GEN_CREATE : DBF_GEN_OPEN;
    if (result == STG_E_FILEALREADYEXISTS) dbfError.uiOsCode = EEXIST;
    dbfError.uiFlags5 = 1;
    return reportStorage(a, storeName);
}

// A change of the store that did not reach it: write error, naming the store.
int32_t writeFailed(DBFAREA* a) {
    dbfError.uiSubCode = DBF_SUB_WRITE;
    dbfError.uiGenCode = DBF_GEN_WRITE;
    return reportStorage(a, storeFileName(a, ""));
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

// The highest object number any object field of the table holds: in every record as the
// file has it under the pages not yet written, and in the current record's buffer. False
// when the file cannot be read or memory is refused (reported).
bool highestNumberInRecords(DBFAREA* a, uint32_t* highest) {
    const AREA& area = a->wa.area;
    const uint32_t length = a->uiRecordLen;
    auto scanRecord = [&](const uint8_t* record) {
        for (uint32_t i = 0; i < area.uiFieldCount; ++i) {
            if (area.lpFields[i].uiTypeCode == DBF_T_OBJECT)
                *highest = std::max(*highest, numberIn(record + a->lpulFieldOffset[i]));
        }
    };
    *highest = 0;
    if (a->fValidBuffer || a->fHotBuffer) scanRecord(a->lpRecordBuf);
    if (a->ulRecCount == 0 || length == 0) return true;
    const uint32_t perChunk = std::max<uint32_t>(1, kScanChunk / length);
    auto* chunk = static_cast<uint8_t*>(zrtAlloc(size_t(perChunk) * length));
    if (chunk == nullptr) {
        reportMemoryFailure(a, "object numbers");
        return false;
    }
    bool readable = true;
    for (uint32_t first = 1; first <= a->ulRecCount;) {
        const uint32_t want = std::min(perChunk, a->ulRecCount - first + 1) * length;
        const uint32_t got = zrtFileReadAt(a->hDbfFile, recordPosition(a, first), chunk, want);
        for (uint32_t k = 0; k < got / length; ++k) scanRecord(chunk + size_t(k) * length);
        // A file shorter than its count holds no more records; a failed read may hide some.
        if (got < want) {
            readable = zrtFileLastError() == 0;
            break;
        }
        first += want / length;
    }
    zrtFree(chunk);
    if (!readable) {
        dbfError.uiSubCode = DBF_SUB_READ_RECORD;
        dbfError.uiGenCode = DBF_GEN_READ;
        dbfError.uiOsCode = zrtFileLastError();
        dbfError.lpszFile = tableFileName(a);
        dbfReport(a);
    }
    return readable;
}

// Takes the numbers from ulObjUnsavedFrom on out of the object fields of the records in the
// file again: their objects never reached the store. Each field held no object before it got
// such a number (only an empty field, or one naming no object, takes a new number outside a
// change unit), and it holds none again. Writes in place, so a full disk allows it; false when
// a read or write fails.
bool dropUnsavedNumbers(DBFAREA* a) {
    const AREA& area = a->wa.area;
    const uint32_t length = a->uiRecordLen;
    std::vector<uint8_t> record(length);
    bool ok = true;
    for (uint32_t r = 1; r <= a->ulRecCount && ok; ++r) {
        const uint64_t at = recordPosition(a, r);
        if (zrtFileReadAt(a->hDbfFile, at, record.data(), length) != length) {
            ok = zrtFileLastError() == 0;  // a file shorter than its count holds no more
            break;
        }
        for (uint32_t i = 0; i < area.uiFieldCount && ok; ++i) {
            if (area.lpFields[i].uiTypeCode != DBF_T_OBJECT) continue;
            uint8_t* field = record.data() + a->lpulFieldOffset[i];
            if (numberIn(field) < a->ulObjUnsavedFrom) continue;
            writeBlockNumber(field, area.lpFields[i].uiLen, 0);
            ok = zrtFileWriteAt(a->hDbfFile, at + a->lpulFieldOffset[i], field,
                                area.lpFields[i].uiLen) == area.lpFields[i].uiLen;
        }
    }
    return ok;
}

// Puts in *number the number a new object of field `index` gets: the first past the count
// and past every number a record holds whose name no other field's object holds (object 23
// of A1 and object 3 of A12 are both "A123"). 0, or a reported failure's answer.
int32_t nextFreeNumber(DBFAREA* a, uint32_t index, uint32_t count, uint32_t* number) {
    if (!a->fObjFloorKnown) {
        if (!highestNumberInRecords(a, &a->ulObjNumberFloor)) return -1;
        a->fObjFloorKnown = 1;
    }
    for (uint32_t m = std::max(count, a->ulObjNumberFloor) + 1; m != 0 && m <= uint32_t(INT32_MAX);
         ++m) {
        if (!nameTaken(a->lpObjStorage, subStorageName(a, index, m))) {
            *number = m;
            return 0;
        }
    }
    dbfError.uiSubCode = DBF_SUB_WRITE;
    dbfError.uiGenCode = DBF_GEN_WRITE;
    dbfError.uiOsCode = 0;
    const std::string file = storeFileName(a, "");
    dbfError.lpszFile = file.c_str();
    const int32_t answer = reportWithText(a,
                                          "no object number is left: a record or the store "
                                          "holds the highest one already");
    return answer != 0 ? answer : -1;
}

// Saves the object in place of the one stored under `name`, so that a failure at any step
// leaves the old object readable: the new one is saved whole under a name of its own first,
// and only then takes the old one's name. False with errno telling why.
bool replaceObject(HostStorage* root, const char* name, HostObject* object) {
    char16_t wide[kWideNameChars];
    if (MultiByteToWideChar(name, wide, kWideNameChars) == 0) {
        errno = EINVAL;
        return false;
    }
    HostString* text = zrtStrFromText(kIncomingName);
    const bool saved = text != nullptr && zrtObjectSave(root, text, object) != 0;
    zrtStrRelease(text);
    if (!saved) return false;  // the save takes away what it made
    int32_t stepAside = IStorage_RenameElement(root, wide, kOutgoingWide);
    if (stepAside == STG_E_FILEALREADYEXISTS) {  // left by a replace whose every undo failed
        IStorage_DestroyElement(root, kOutgoingWide);
        stepAside = IStorage_RenameElement(root, wide, kOutgoingWide);
    }
    // A count that covers the number while its sub-storage is missing leaves nothing to move.
    const bool hadOld = stepAside == 0;
    if ((hadOld || stepAside == STG_E_FILENOTFOUND) &&
        IStorage_RenameElement(root, kIncomingWide, wide) == 0) {
        if (hadOld) IStorage_DestroyElement(root, kOutgoingWide);
        return true;
    }
    if (hadOld) IStorage_RenameElement(root, kOutgoingWide, wide);
    IStorage_DestroyElement(root, kIncomingWide);
    errno = ENOMEM;  // names known to be valid and free fail to move only when memory is refused
    return false;
}

// Opens the store of that name for the table's use; 0 or the storage's failure.
int32_t openStore(DBFAREA* a, const char16_t* name, HostStorage** root) {
    uint32_t share = a->fShared ? STGM_SHARE_DENY_NONE : STGM_SHARE_EXCLUSIVE;
    int32_t r =
        StgOpenStorage(name, nullptr, STGM_TRANSACTED | STGM_READWRITE | share, nullptr, 0, root);
    // A store the user may not write is opened for reading: its objects can be read, and a
    // change of one fails with the reason (a read-only table never asks to write).
    uint32_t os = r != 0 ? StgLastFailure(nullptr) : 0;
    if (r != 0 && (a->fReadOnly || os == EACCES || os == EPERM || os == EROFS))
        r = StgOpenStorage(name, nullptr, STGM_TRANSACTED | share, nullptr, 0, root);
    return r;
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
    // Other programs commit objects to a shared store at any time; the count and what it
    // covers are read from the store as it is now (a failure leaves the last snapshot).
    if (a->fShared) IStorage_Refresh(a->lpObjStorage);
    IStream_Seek(a->lpObjCountStream, 0, STREAM_SEEK_SET, nullptr);
    if (IStream_Read(a->lpObjCountStream, bytes, sizeof bytes, &got) != 0 || got != 4) return 0;
    return format::get32(bytes);
}

int32_t dbfOpenObjStore(DBFAREA* a, DBFOPENINFO* request, uint32_t create) {
    a->fObjStoreOtherCase = 0;
    storeName = storeFileName(a, request->szFileName);
    lpszLastFullName = storeName.c_str();

    char16_t wide[kWideNameChars];
    if (MultiByteToWideChar(storeName.c_str(), wide, kWideNameChars) == 0)
        return openFailed(a, create);

    HostStorage* root = nullptr;
    int32_t r;
    if (create) {
        // Without STGM_CREATE an existing store is refused, never replaced.
        r = StgCreateDocfile(wide, STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE, 0,
                             &root);
    } else {
        r = openStore(a, wide, &root);
        if (r != 0 && StgLastFailure(nullptr) == ENOENT) {
            // Other software (and earlier versions) named the store in the other case.
            const std::string other = format::objectStoreNameInOtherCase(
                a->lpFileName ? zrtStrText(a->lpFileName) : request->szFileName);
            char16_t otherWide[kWideNameChars];
            HostStorage* found = nullptr;
            if (MultiByteToWideChar(other.c_str(), otherWide, kWideNameChars) != 0 &&
                openStore(a, otherWide, &found) == 0) {
                r = 0;
                root = found;
                a->fObjStoreOtherCase = 1;
                storeName = other;
                lpszLastFullName = storeName.c_str();
            } else {
                r = openStore(a, wide, &root);  // the failure to report is the first name's
            }
        }
    }
    if (r != 0) return openFailed(a, create, r);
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
    // A new store is complete on disk at once: a crash before the table is closed must not
    // leave a store without its count, which no open would accept.
    if (create && (!writeObjectCount(a, 0) || IStorage_Commit(root, STGC_OVERWRITE) != 0))
        return openFailed(a, create);
    return 0;
}

// "record R, field F: " and what is wrong with the field's object.
std::string aboutObject(DBFAREA* a, uint32_t index, const char* what) {
    const DBFFIELD& item = baseArea(a)->lpFields[index];
    return "record " + std::to_string(a->ulRecNo) + ", field " +
           (item.lpName ? zrtStrText(item.lpName) : "?") + ": " + what;
}

// An object that does not fit in memory is an error, never an empty field.
int32_t objectTooLarge(DBFAREA* a, uint32_t index) {
    const std::string text = aboutObject(a, index, "its object does not fit in memory");
    dbfError.uiSubCode = 21;
    dbfError.uiGenCode = 1033;
    dbfError.uiOsCode = ENOMEM;
    const std::string file = storeFileName(a, lpszLastFullName);
    return reportStoreFailure(a, file, ENOMEM, text.c_str());
}

// An object the store could not take: a write error naming record, field and store. The
// field and the object it held stay as they were.
int32_t objectNotStored(DBFAREA* a, uint32_t index, uint32_t osError) {
    const std::string text =
        aboutObject(a, index, "its new object could not be stored; the field is unchanged");
    dbfError.uiSubCode = DBF_SUB_WRITE;
    dbfError.uiGenCode = DBF_GEN_WRITE;
    const std::string file = storeFileName(a, lpszLastFullName);
    return reportStoreFailure(a, file, osError, text.c_str());
}

// An object whose bytes the store could not read: a read error naming the store.
int32_t objectUnreadable(DBFAREA* a, uint32_t index, uint32_t osError) {
    const std::string text = aboutObject(a, index, "its object cannot be read");
    dbfError.uiSubCode = DBF_SUB_OPEN_MEMO;
    dbfError.uiGenCode = DBF_GEN_READ;
    const std::string file = storeFileName(a, lpszLastFullName);
    return reportStoreFailure(a, file, osError, text.c_str());
}

int32_t objectRead(DBFAREA* a, uint32_t index, DBFVALUE* value) {
    value->ulValue = 0;
    value->uiType = DBF_T_OBJECT;
    value->uiLen = 0;
    value->uiDec = 0;
    uint32_t n = objectNumber(a, index);
    if (n == 0 || n > readObjectCount(a)) return 0;

    HostString* name = zrtStrFromText(subStorageName(a, index, n));
    zrtHold(&name, 1, 0);
    HostString* kind = zrtStorageTypeText(a->lpObjStorage, name);
    zrtHold(&kind, 1, 0);
    int32_t result = 0;
    if (zrtObjectSupport(437, 439)) {
        errno = 0;
        value->ulValue = reinterpret_cast<uintptr_t>(zrtObjectLoad(a->lpObjStorage, name, kind));
        // A store without the object's sub-storage holds no object; one it cannot read or
        // hold in memory is an error, never an empty object that a copy would pass on.
        if (value->ulValue == 0 && errno == ENOMEM) {
            result = objectTooLarge(a, index);
        } else if (value->ulValue == 0 && errno != 0 && errno != ENOENT) {
            result = objectUnreadable(a, index, uint32_t(errno));
        }
    } else {
        value->ulValue = reinterpret_cast<uintptr_t>(objectText(kind));
        value->uiType = DBF_T_STRING;
    }
    zrtRelease(&kind, 0);
    zrtRelease(&name, 0);
    zrtStrRelease(kind);
    zrtStrRelease(name);
    return result;
}

int32_t objectWrite(DBFAREA* a, uint32_t index, HostObject* object) {
    if (!zrtObjectSupport(437, 439)) return 0;
    // A store that could not be opened (the open went on past its error) takes nothing, and
    // the field keeps the number it holds.
    if (a->lpObjStorage == nullptr || a->lpObjCountStream == nullptr) return 0;
    // Inside a change unit of an exclusive table the store is committed before the unit's
    // first object, so that a roll-back can drop what the unit did to it.
    if (a->fUnit && !a->fShared && !a->fUnitStoreSaved) {
        if (IStorage_Commit(a->lpObjStorage, STGC_OVERWRITE) != 0) return writeFailed(a);
        a->fUnitStoreSaved = 1;
        a->ulObjUnsavedFrom = 0;
    }
    // The number is taken under the store's commit lock from the store as it is on the disk,
    // and in shared use the object is committed before the lock goes: several programs that
    // store objects at once each get their own numbers and keep each other's objects.
    if (IStorage_LockUpdate(a->lpObjStorage) != 0) return writeFailed(a);
    uint32_t n = objectNumber(a, index);
    uint32_t count = readObjectCount(a);
    // Inside a change unit the old object must outlive a roll-back: the new one takes a new
    // number, and the old one stays unused once the record points past it.
    bool isNew = n == 0 || n > count || a->fUnit;
    uint32_t m = isNew ? 0 : n;
    // The empty object takes no number: it clears the field.
    if (isNew && object != nullptr) {
        if (int32_t failed = nextFreeNumber(a, index, count, &m); failed != 0) {
            IStorage_UnlockUpdate(a->lpObjStorage);
            return failed;
        }
    }

    const char* name = subStorageName(a, index, m);
    // The empty object clears the field and drops the object it held.
    if (!isNew && object == nullptr) {
        char16_t wide[kWideNameChars];
        if (MultiByteToWideChar(name, wide, kWideNameChars) != 0)
            IStorage_DestroyElement(a->lpObjStorage, wide);
    }
    // The number is handed out only once the object is saved.
    bool stored = false;
    uint32_t saveError = 0;
    if (object != nullptr && m != 0) {
        errno = 0;
        if (isNew) {
            HostString* text = zrtStrFromText(name);
            stored = zrtObjectSave(a->lpObjStorage, text, object) && writeObjectCount(a, m);
            zrtStrRelease(text);
        } else {
            stored = replaceObject(a->lpObjStorage, name, object);
        }
        if (!stored) saveError = errno != 0 ? uint32_t(errno) : uint32_t(EIO);
    }
    if (!stored) m = 0;
    // A number handed out stays out, even when a roll-back takes it from the store again.
    a->ulObjNumberFloor = std::max(a->ulObjNumberFloor, isNew ? m : 0);
    if (object != nullptr && !stored) {
        // An object that was not stored is an error, never a blanked field; a replaced
        // object is still in the store. A shared store goes back to its last commit.
        if (a->fShared) IStorage_Revert(a->lpObjStorage);
        IStorage_UnlockUpdate(a->lpObjStorage);
        return objectNotStored(a, index, saveError);
    }
    int32_t result = 0;
    // In shared use, and inside a change unit, the object is in the store's file before any
    // record names it: a unit's record is written within the unit, and a commit left for the
    // close could fail after the record is on the disk, naming an object the store never got
    // in place of the one it held.
    if (a->fShared || a->fUnit) {
        if (IStorage_Commit(a->lpObjStorage, STGC_OVERWRITE) == 0) {
            a->ulObjUnsavedFrom = 0;
        } else {
            // Nothing reached the store: the tree goes back to it and the field stays as it
            // was.
            result = writeFailed(a);
            IStorage_Revert(a->lpObjStorage);
        }
    }
    IStorage_UnlockUpdate(a->lpObjStorage);
    if (result != 0) return result;
    if (!a->fShared && !a->fUnit && isNew && m != 0 &&
        (a->ulObjUnsavedFrom == 0 || m < a->ulObjUnsavedFrom))
        a->ulObjUnsavedFrom = m;
    writeBlockNumber(fieldBytes(a, index), a->wa.area.lpFields[index].uiLen, m);
    return 0;
}

int32_t commitObjects(DBFAREA* a) {
    if (a->lpObjStorage == nullptr || a->fShared) return 0;
    if (a->lpObjCountStream != nullptr) IStream_Commit(a->lpObjCountStream, STGC_OVERWRITE);
    if (IStorage_Commit(a->lpObjStorage, STGC_OVERWRITE) == 0) {
        a->ulObjUnsavedFrom = 0;
        return 0;
    }
    const int32_t result = writeFailed(a);
    // The tree goes back to the store as the file has it, so that the close commits nothing
    // the records no longer name.
    IStorage_Revert(a->lpObjStorage);
    if (a->ulObjUnsavedFrom != 0 && !dropUnsavedNumbers(a)) {
        dbfError.uiSubCode = DBF_SUB_WRITE;
        dbfError.uiGenCode = DBF_GEN_WRITE;
        dbfError.uiOsCode = zrtFileLastError();
        dbfError.lpszFile = tableFileName(a);
        dbfReport(a);
    }
    a->ulObjUnsavedFrom = 0;
    return result;
}

int32_t closeObjStore(DBFAREA* a) {
    int32_t result = 0;
    a->fObjFloorKnown = 0;
    a->ulObjNumberFloor = 0;
    a->ulObjUnsavedFrom = 0;
    if (a->lpObjCountStream != nullptr) {
        IStream_Commit(a->lpObjCountStream, STGC_OVERWRITE);
        IStream_Release(a->lpObjCountStream);
        a->lpObjCountStream = nullptr;
    }
    if (a->lpObjStorage != nullptr) {
        if (IStorage_Commit(a->lpObjStorage, STGC_OVERWRITE) != 0) result = writeFailed(a);
        IStorage_Release(a->lpObjStorage);
        a->lpObjStorage = nullptr;
    }
    return result;
}

}  // namespace dbf
