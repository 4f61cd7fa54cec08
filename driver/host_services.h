/*
 * The services the driver takes from the host runtime (libzephrt.so). The driver reaches the
 * host only through these functions. Each contract is stated at its declaration. None of them
 * is safe to call concurrently: all calls come from the host in sequence.
 */
#ifndef ZEPHDBF_DRIVER_HOST_SERVICES_H
#define ZEPHDBF_DRIVER_HOST_SERVICES_H

#include "driver/dbf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- memory ---- */

/* A block of n bytes, or null when memory is refused (also for n == 0 it returns a block). */
void* zrtAlloc(size_t n);
/* Frees a block of zrtAlloc; null is ignored. */
void zrtFree(void* p);
/* Sets n bytes at p to the byte b. */
void zrtFill(void* p, uint8_t b, size_t n);

/* ---- files ---- */

/*
 * Opens (or with DBF_O_CREATE creates, replacing an existing file) a file. The default
 * extension is appended when the name has none, in the case of the name's last letter (an
 * empty text adds nothing); an open takes a file that exists under the name as given, and
 * the extension in the other case when only that file is there. Mode bits:
 * DBF_O_READWRITE (else read-only), DBF_O_EXCLUSIVE / DBF_O_SHARED (share modes emulated
 * across processes and work areas: an exclusive open is refused while anyone has the file
 * open, a shared open while anyone holds it exclusively), DBF_O_CREATE (read-write,
 * exclusive; with DBF_O_NEWFILE it fails with EEXIST where the name exists, also as a
 * symbolic link, and never writes through one). On success returns a handle >= 0 and stores
 * in *lplpszFullName the address of the full name of the file (valid for the life of the
 * process). On failure returns -1, stores the full name it tried, and fills lpError: word 2
 * the general code (21 open, 20 create), word 3 the OS error code, word 10 the full name.
 * Word 1 is the caller's. A file that another program has open in a share mode that excludes
 * this one is asked for again until the lock timeout (ZRT_SET_LOCKTIMEOUT) has passed; the
 * refusal's OS error is EBUSY.
 */
int32_t zrtFileOpen(const char* lpszName, const char* lpszDefExt, uint32_t uiMode,
                    DBFERROR* lpError, const char** lplpszFullName);
/* Reads up to n bytes at the current position; returns the count read (0 at the end). */
uint32_t zrtFileRead(int32_t h, void* lpBuf, uint32_t n);
/* Writes n bytes at the current position; returns the count written (short on failure). */
uint32_t zrtFileWrite(int32_t h, const void* lpBuf, uint32_t n);
/* Seeks (origin 0 start, 1 current, 2 end); returns the new position, UINT64_MAX on failure. */
uint64_t zrtFileSeek(int32_t h, int64_t lOffset, int32_t iOrigin);
/* Positioned read/write without moving the position; return the count moved. */
uint32_t zrtFileReadAt(int32_t h, uint64_t ulPos, void* lpBuf, uint32_t n);
uint32_t zrtFileWriteAt(int32_t h, uint64_t ulPos, const void* lpBuf, uint32_t n);
/* A positioned read for a reader that goes forward through the file (memo texts in order): on
 * an exclusive handle the bytes after it are read along and kept for the reads that follow.
 * Returns what zrtFileReadAt would. */
uint32_t zrtFileReadAhead(int32_t h, uint64_t ulPos, void* lpBuf, uint32_t n);
/* Sets the file's size; 0 on success, -1 on failure (last error set). */
int32_t zrtFileSetSize(int32_t h, uint64_t ulSize);
/* Writes the file's buffers to the disk (cache pages first); 0 on success. */
int32_t zrtFileCommit(int32_t h);
/* Writes out the handle's cache pages and closes it; 0 on success. */
int32_t zrtFileClose(int32_t h);
/* The OS error code (errno) of the last failed file service. */
uint32_t zrtFileLastError(void);
/*
 * Removes the named file and syncs its folder, so that the removal outlives a crash of the
 * system; 0 on success or when there is no such file, -1 on failure (last error set).
 */
int32_t zrtFileRemove(const char* lpszName);
/*
 * Syncs the folder of the named file, so that a file just made is still found after a crash
 * of the system; 0 on success, -1 on failure (last error set).
 */
int32_t zrtFileCommitEntry(const char* lpszName);

/* ---- file cache (1024-byte pages of exclusive files) ---- */

/*
 * The address of the 1024 bytes of the page at ulPos (a multiple of 1024) of the file, read
 * from the file when not cached (bytes past the end of the file read as 0). The address is
 * valid until the next cache call. ForWrite marks the page dirty: it reaches the file at the
 * latest at flush, close or eviction. Returns null only when memory or the read fails.
 */
uint8_t* zrtCachePageRead(int32_t h, uint64_t ulPos, uint32_t uiLen);
uint8_t* zrtCachePageWrite(int32_t h, uint64_t ulPos, uint32_t uiLen);
/* Writes the handle's dirty pages to the file; flag 0 also drops its pages. 0 on success. */
int32_t zrtCacheFlush(int32_t h, int32_t iFlag);

/* ---- locks (byte-range locks relative to the descriptor's lock base) ---- */

/* Each returns non-zero when the lock was placed, 0 when refused after the lock timeout. */
int32_t NetRlck(DBFLOCKDESC* lpDesc, uint32_t ulRecNo);
int32_t NetRunl(DBFLOCKDESC* lpDesc, uint32_t ulRecNo);
int32_t NetFlck(DBFLOCKDESC* lpDesc);
int32_t NetFunl(DBFLOCKDESC* lpDesc);
int32_t NetAlck(DBFLOCKDESC* lpDesc);
int32_t NetAunl(DBFLOCKDESC* lpDesc);

/* ---- strings and values ---- */

/* A new host string (one reference) holding a copy of the text / of n bytes (NUL added). */
HostString* zrtStrFromText(const char* lpszText);
HostString* zrtStrFromBytes(const void* lpBytes, uint32_t n);
/* A new host string with room for n bytes (zeroed, NUL after them), to be filled in place. */
HostString* zrtStrNew(uint32_t n);
/* The text of a host string (NUL-terminated, writable for zrtStrNew strings). */
char* zrtStrText(HostString* lpStr);
/* The byte length of a host string (its bytes before the terminator it was made with). */
uint32_t zrtStrLen(HostString* lpStr);
/* Adds / drops one reference; the last release frees it. Null is ignored. */
void zrtStrHold(HostString* lpStr);
void zrtStrRelease(HostString* lpStr);
/* The length of a string value's text (a null value word counts as length 0). */
uint32_t zrtTextLen(uint64_t ulValue);
/* 1-based position of the last occurrence of lpszSearch in lpszText, 0 when absent. */
uint32_t Rat(const char* lpszSearch, const char* lpszText);

/*
 * Holds a location for the duration of a call: kind 0, the location holds a HostString*;
 * kind 1, it holds a DBFVALUE (a string or object value is held). Release with the same
 * address and kind.
 */
void zrtHold(void* lpLocation, int32_t iOption, int32_t iKind);
void zrtRelease(void* lpLocation, int32_t iKind);
/* Drops the reference a value holds (strings, objects) and sets it to nil. */
void zrtValueClear(DBFVALUE* lpValue);

/* ---- conversions ---- */

/* A number (type 3) made from n bytes of text with the field's length and decimals. */
void zrtNumFromText(const char* lpText, uint32_t n, uint32_t uiLen, uint32_t uiDec,
                    DBFVALUE* lpResult);
/* The integer of n bytes of text (leading spaces skipped; 0 when there are no digits). */
int32_t zrtIntFromText(const char* lpText, uint32_t n);
/* The integer of a numeric value (type 1 or 3; numbers are truncated toward zero). */
int32_t zrtNumToInt(const DBFVALUE* lpValue);
/* The Julian day number of eight characters YYYYMMDD; 0 for blanks or an invalid date. */
uint32_t zrtDateFromText(const char* lpText);
/*
 * The text of an integer / of a number value in a field of uiLen characters with uiDec
 * decimals: right-aligned, exactly uiLen characters; a number that does not fit gives uiLen
 * asterisks. The text lives in a host buffer valid until the next call.
 */
const char* zrtIntToText(int32_t lValue, uint32_t uiLen, uint32_t uiDec);
const char* Float2Psz(const DBFVALUE* lpValue, uint32_t uiLen, uint32_t uiDec);
/* Eight characters YYYYMMDD of a Julian day number (eight spaces for 0), in a host buffer. */
const char* zrtDateToText(uint32_t ulJulian);
/* The Julian day number of a year, month and day (0 when they make no date). */
uint32_t zrtDateFromYMD(int32_t iYear, int32_t iMonth, int32_t iDay);
/* Today's Julian day number. */
uint32_t zrtToday(void);
/* In-place byte-for-byte conversions between the DOS (114) and Windows (113) code pages. */
void zrtOemToAnsi(const char* lpSrc, char* lpDst, uint32_t n);
void zrtAnsiToOem(const char* lpSrc, char* lpDst, uint32_t n);
/* The text form of a value (as the host would display it), a new host string. */
HostString* zrtValueText(uint64_t ulValue, uint32_t uiType);
/* The host's text for a message number (437: "Object"), valid for the process. */
const char* zrtMessageText(uint32_t uiNumber);

/* ---- settings ---- */

enum {
    ZRT_SET_NEWANSI = 44,       /* new tables are ANSI (default 1) */
    ZRT_SET_WINCP = 113,        /* Windows code page (default 1252) */
    ZRT_SET_DOSCP = 114,        /* DOS code page (default 437) */
    ZRT_SET_DELETED = 1001,     /* hide deleted records (default 0) */
    ZRT_SET_ANSICONV = 1002,    /* convert OEM table text to ANSI (default 1) */
    ZRT_SET_LOCKTIMEOUT = 1003, /* milliseconds lock services keep retrying (default 2000) */
    ZRT_SET_CACHEPAGES = 1004,  /* page cache bound per handle, in pages (default 65536: 64 MiB) */
    ZRT_SET_SORTMEMORY = 1005,  /* sort memory budget in KiB (default 65536) */
    ZRT_SET_OBJECTS = 1006,     /* object support on (default 1) */
    /* exclusive tables write each record through to the file at its go-cold, an appended
       one with the end-of-file byte and the header's count (default 0: at flush and close) */
    ZRT_SET_WRITETHROUGH = 1007,
    /* how files opened from now on hold their locks: ZRT_LOCKSTYLE_* (default OFD) */
    ZRT_SET_LOCKSTYLE = 1008,
    /* memo and table layouts other software writes are read and written (default 0: they are
       refused, as a host that knows only this driver's own layouts expects) */
    ZRT_SET_OTHERLAYOUTS = 1009,
    /* the page-cache memory of all handles of the process together, in KiB (default 65536:
       64 MiB); each handle also keeps to ZRT_SET_CACHEPAGES */
    ZRT_SET_CACHEBUDGET = 1010
};
/*
 * Lock styles. OFD: open-file-description locks, held by each open handle. PROCESS: classic
 * POSIX locks, for file systems that do not honour OFD locks (some network and FUSE file
 * systems); the host makes handles of one process exclude each other as with OFD locks, but a
 * descriptor of the file that other code of the process opens and closes itself drops all of
 * the process's locks on that file when it closes. Any other value means OFD.
 */
enum { ZRT_LOCKSTYLE_OFD = 0, ZRT_LOCKSTYLE_PROCESS = 1 };
/* The value of a setting (0 for an unknown number). */
uint32_t zrtSettingGet(uint32_t uiSetting);
/* Changes a setting; returns the previous value. */
uint32_t zrtSettingSet(uint32_t uiSetting, uint32_t uiValue);

/* ---- paths ---- */

/* Splits a path into its parts; each buffer holds at least 260 bytes (null: not wanted). */
void zrtSplitPath(const char* lpszPath, char* lpszDrive, char* lpszDir, char* lpszName,
                  char* lpszExt);

/* ---- reports ---- */

/*
 * Reports a broken internal assumption, or a fact about a table a user should hear of (a
 * count beyond the file). The message, when not empty, is a readable sentence for users that
 * says what is off and what the driver does about it; the expression, source name and line
 * are for developers. The host hands the report to the program's assertion handler
 * (host/runtime.h) and never prints it; the caller goes on.
 */
void zrtAssert(const char* lpszExpr, const char* lpszMessage, const char* lpszFile,
               uint32_t uiLine);
/*
 * Long work says how far it has come: `ulDone` of `ulTotal` steps of the work named (for
 * people: "pack", "sort", "sort: writing"). The host hands it to the program's progress
 * handler (host/runtime.h), if any; call it at most once per block of records.
 */
void zrtProgress(const char* lpszWork, uint64_t ulDone, uint64_t ulTotal);
/* The shut-down notification a driver sends when its last registration ends. */
void zrtNotifyShutdown(uint32_t uiArg);

/* ---- parent driver ---- */

/* Merges: each slot of lpDst gets lpOwn's method where it has one, else lpParent's. */
void zrtMergeMethods(DBFMETHOD* lpDst, const DBFMETHOD* lpParent, const DBFMETHOD* lpOwn,
                     uint32_t uiCount);
/* The generic layer's (parent driver's) method of a slot; never null. */
DBFMETHOD zrtParentMethod(uint32_t uiSlot);

/* ---- sort engine ---- */

/* Each returns 0 on success. See host/sort for the engine. */
int32_t zrtSortInit(DBFSORTCTX* lpCtx, uint32_t ulRecCount, uint32_t uiRecordLen,
                    uint32_t uiKeyCount, uint32_t uiOptions);
int32_t zrtSortKey(DBFSORTCTX* lpCtx, uint32_t uiKey, uint32_t uiOffset, uint32_t uiLen,
                   uint32_t uiFlags);
/* Names the code page of the records' text (default 1252); case-insensitive keys (flag 4)
 * fold the letters of that code page. 0 on success, non-zero for a code page it lacks. */
int32_t zrtSortCodePage(DBFSORTCTX* lpCtx, uint32_t uiCodePage);
int32_t zrtSortBatchStart(DBFSORTCTX* lpCtx);
int32_t zrtSortBatchTake(DBFSORTCTX* lpCtx);
int32_t zrtSortOutput(DBFSORTCTX* lpCtx, uint32_t uiOptions, DBFPLACEREC lpfnPlace,
                      DBFSORTINFO* lpRequest);
int32_t zrtSortEnd(DBFSORTCTX* lpCtx);

/* ---- structured storage (compound files) ---- */

enum {
    STGM_READWRITE = 0x2,
    STGM_SHARE_EXCLUSIVE = 0x10,
    STGM_SHARE_DENY_NONE = 0x40,
    STGM_CREATE = 0x1000,
    STGM_TRANSACTED = 0x10000
};
enum { STGC_OVERWRITE = 1 };
enum { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };

/*
 * Results: 0 success, non-zero failure. Names are UTF-16 text, NUL-terminated.
 * StgCreateDocfile without STGM_CREATE fails with STG_E_FILEALREADYEXISTS where the file is.
 */
#define STG_E_FILENOTFOUND ((int32_t)0x80030002)
#define STG_E_FILEALREADYEXISTS ((int32_t)0x80030050)
int32_t StgCreateDocfile(const char16_t* lpwszName, uint32_t uiMode, uint32_t uiReserved,
                         HostStorage** lplpStorage);
int32_t StgOpenStorage(const char16_t* lpwszName, HostStorage* lpPriority, uint32_t uiMode,
                       void* lpExclude, uint32_t uiReserved, HostStorage** lplpStorage);
int32_t IStorage_CreateStream(HostStorage* lpStg, const char16_t* lpwszName, uint32_t uiMode,
                              HostStream** lplpStream);
int32_t IStorage_OpenStream(HostStorage* lpStg, const char16_t* lpwszName, uint32_t uiMode,
                            HostStream** lplpStream);
/* Opens an existing sub-storage (a stream of that name is not found). */
int32_t IStorage_OpenStorage(HostStorage* lpStg, const char16_t* lpwszName, uint32_t uiMode,
                             HostStorage** lplpStorage);
int32_t IStorage_DestroyElement(HostStorage* lpStg, const char16_t* lpwszName);
/*
 * Gives an element (storage or stream) of the storage a new name; storages and streams open
 * on it stay valid. Fails, changing nothing, when the old name is not there
 * (STG_E_FILENOTFOUND) or another element already carries the new one
 * (STG_E_FILEALREADYEXISTS); a new name that differs only in case renames the element itself.
 */
int32_t IStorage_RenameElement(HostStorage* lpStg, const char16_t* lpwszOldName,
                               const char16_t* lpwszNewName);
/*
 * Commits the root's changes to the file. It never puts an older tree over another
 * program's commit: it fails when the store was committed by someone else since this root
 * read it (IStorage_LockUpdate first makes the root current). On a failure the file is as it
 * was and the root keeps its changes.
 */
int32_t IStorage_Commit(HostStorage* lpStg, uint32_t uiFlags);
/*
 * Takes the store's commit lock for the root (waiting while another program commits) and,
 * when the root holds no changes of its own, brings it up to the store as it is on the disk
 * now; storages and streams open on the root and on its streams stay valid. A change made
 * next and committed before IStorage_UnlockUpdate therefore merges with every other
 * program's commits. Fails for a store opened for reading, and when the root holds changes
 * and another program has committed since (the lock is then not held).
 */
int32_t IStorage_LockUpdate(HostStorage* lpRoot);
/* Gives the commit lock up (nothing when the root does not hold it). */
void IStorage_UnlockUpdate(HostStorage* lpRoot);
/* Drops the root's changes since its last commit: it shows the store as it is on the disk. */
int32_t IStorage_Revert(HostStorage* lpRoot);
/* Brings a root without changes of its own up to the store as it is on the disk now. */
int32_t IStorage_Refresh(HostStorage* lpRoot);
/*
 * What the last failed open, create, update or commit of a store in this thread said beyond
 * its result: returns the system's error code (0 when there was none) and sets *lplpszWhy to
 * the reason in words (empty when there is none; valid until the next storage call).
 */
uint32_t StgLastFailure(const char** lplpszWhy);
uint32_t IStorage_Release(HostStorage* lpStg);
int32_t IStream_Seek(HostStream* lpStm, int64_t lMove, uint32_t uiOrigin, uint64_t* lpulNew);
int32_t IStream_Read(HostStream* lpStm, void* lpBuf, uint32_t n, uint32_t* lpuiRead);
int32_t IStream_Write(HostStream* lpStm, const void* lpBuf, uint32_t n, uint32_t* lpuiWritten);
int32_t IStream_Commit(HostStream* lpStm, uint32_t uiFlags);
uint32_t IStream_Release(HostStream* lpStm);
/* The name turned into UTF-16 through the Windows code page; returns the characters written. */
int32_t MultiByteToWideChar(const char* lpszText, char16_t* lpwszOut, int32_t iCapacity);

/* ---- objects ---- */

/* Non-zero when objects can be made and saved (the query is made with 437 and 439). */
int32_t zrtObjectSupport(uint32_t uiA, uint32_t uiB);
/* The type text of the object saved in a sub-storage of the root, or null (new reference). */
HostString* zrtStorageTypeText(HostStorage* lpRoot, HostString* lpName);
/*
 * The object rebuilt from a sub-storage (new reference), or null with errno telling why:
 * ENOENT no such sub-storage or stream, ENOMEM memory refused, another code a failed read.
 */
HostObject* zrtObjectLoad(HostStorage* lpRoot, HostString* lpName, HostString* lpTypeText);
/* Saves an object into a new sub-storage of the root; non-zero when saved. */
int32_t zrtObjectSave(HostStorage* lpRoot, HostString* lpName, HostObject* lpObject);

#ifdef __cplusplus
}
#endif

#endif
