/*
 * The binary interface between the host runtime and the DBF driver.
 *
 * Every record here is a standard-layout C struct shared by libzephrt.so and ZEPHDBF.RDD.
 * Members that hold an address are pointer-sized; counts, flags, record numbers and type
 * codes keep their 32-bit widths; file offsets are 64-bit.
 */
#ifndef ZEPHDBF_DRIVER_DBF_H
#define ZEPHDBF_DRIVER_DBF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The host interface version the driver speaks (and reports through table information). */
#define DBF_INTERFACE_VERSION 770u
#define DBF_METHOD_COUNT 92u
#define DBF_MAX_DRIVERS 1024u

/* Table information codes (method slot 36) that programs ask. */
#define DBF_INFO_NO_MEMO 2u       /* logical: the table has no memo file */
#define DBF_INFO_HEADER_LENGTH 3u /* integer */
#define DBF_INFO_RECORD_LENGTH 7u /* integer */
#define DBF_INFO_ANSI 25u         /* logical: the table's text is ANSI */
#define DBF_INFO_SHARED 36u       /* logical: the table is in shared use */
/* The work area's 32-byte header image, as a string of 32 bytes (bytes 1-11 as they were last
 * read or written). */
#define DBF_INFO_HEADER_IMAGE 105u
/* The table file's field descriptors as it holds them: its bytes from 32 up to the header
 * length, as a string. */
#define DBF_INFO_DESCRIPTORS 106u
/* Integer: the layout the open memo file was found in (0 level-3 DBT, 1 level-4 DBT, 2 FPT,
 * 3 unknown); no answer without a memo file. */
#define DBF_INFO_MEMO_LAYOUT 107u

/* Host type codes of values and fields. */
enum {
    DBF_T_NIL = 0,
    DBF_T_INTEGER = 1,
    DBF_T_DATE = 2,
    DBF_T_NUMBER = 3,
    DBF_T_OBJECT = 6,
    DBF_T_STRING = 7,
    DBF_T_LOGICAL = 8,
    DBF_T_CONDITION = 9,
    DBF_T_NUMBER12 = 12,
    DBF_T_STRING17 = 17,
    DBF_T_POINTER = 18,
    DBF_T_MEMO = 33
};

/*
 * File-open mode bits handed to the host's open service. DBF_O_NEWFILE goes with
 * DBF_O_CREATE: the file is made only where no file of its name is yet (a symbolic link of
 * the name counts as one and is never followed), so that a create never clobbers a file.
 */
enum {
    DBF_O_READWRITE = 0x0002,
    DBF_O_EXCLUSIVE = 0x0010,
    DBF_O_SHARED = 0x0040,
    DBF_O_NEWFILE = 0x0400,
    DBF_O_CREATE = 0x1000
};

/*
 * The append method's argument: DBF_APPEND_RELEASE gives up the record locks held so far;
 * DBF_APPEND_FILLED says the caller fills the new record before it is written, so that it
 * reaches the file whole in one write at its go-cold (in shared use the header lock is kept
 * until then, and no reader ever sees the record blank or half-filled).
 */
enum { DBF_APPEND_RELEASE = 1, DBF_APPEND_FILLED = 2 };

/*
 * Table information codes of the change unit (answered by this driver, not the format's):
 * DBF_INFO_UNIT with logical true begins a unit, with false ends it (its changes stand);
 * DBF_INFO_ROLLBACK undoes the unit. Exclusive use: the table's records and count, the
 * memo file's size and next free block go back to what they were when the unit began.
 * Shared use: the current record's changes are dropped, and a record the unit appended is
 * removed when it is still the last one under the header lock, else marked deleted.
 */
enum { DBF_INFO_UNIT = 120, DBF_INFO_ROLLBACK = 121 };

/*
 * Table information DBF_INFO_APPEND_BLOCK (answered by this driver): appends the records of
 * a DBFRECORDBLOCK, given as a pointer value, after the last record, in exclusive use only.
 * Each record is its bytes as stored, deletion flag first, in the host's text (converted as
 * a written-back record is). The records reach the cache pages they fall in, a page at a
 * time, or each the file at once when writing through; the count goes to the header at flush
 * or close. The last one becomes the current record, written and cold. A failed write adds
 * no part of the record it failed on (through the cache: none of the block); the records
 * before it stay, for a change unit around the call to take back.
 */
enum { DBF_INFO_APPEND_BLOCK = 122 };
/*
 * Table information DBF_INFO_GET_BLOCK and DBF_INFO_PUT_BLOCK (answered by this driver), in
 * exclusive use only: the records ulFirst to ulFirst + ulCount - 1, which must be in the
 * table, copied out of the table into lpRecords, or from it back into their places, each as
 * it is stored, in the host's text. The current record is written back first; the cursor
 * stays. A put asks the cache for writing only the pages whose bytes change, or writes each
 * record to the file at once when writing through.
 */
enum { DBF_INFO_GET_BLOCK = 123, DBF_INFO_PUT_BLOCK = 124 };
typedef struct DBFRECORDBLOCK {
    uint8_t* lpRecords; /* ulCount records of the record length, one after another */
    uint32_t ulCount;
    uint32_t ulFirst; /* the number of the first (reads and writes in place only) */
} DBFRECORDBLOCK;

typedef struct HostString HostString;   /* reference-counted text owned by the host */
typedef struct HostObject HostObject;   /* reference-counted object with a type text */
typedef struct HostStorage HostStorage; /* an open storage of a compound file */
typedef struct HostStream HostStream;   /* an open stream of a compound file */

/*
 * A host value. The value word holds, by type code: an integer (int32 sign-extended), a date
 * (Julian day number, 0 for a blank date), a number (the bits of an IEEE double), a logical
 * (0 or 1), or an address (HostString*, HostObject*, a condition, a pointer). A number also
 * carries its display length and decimals.
 */
typedef struct DBFVALUE {
    uint64_t ulValue;
    uint32_t uiType;
    uint16_t uiLen;
    uint16_t uiDec;
} DBFVALUE;

/* The error record: 25 words; words 0, 10 and 13 hold addresses. */
typedef struct DBFERROR {
    const char* lpszSystem;  /* word 0: system name text */
    uint32_t uiSubCode;      /* word 1 */
    uint32_t uiGenCode;      /* word 2 */
    uint32_t uiOsCode;       /* word 3 */
    uint32_t uiSeverity;     /* word 4: 2 = error */
    uint32_t uiFlags5;       /* word 5 */
    uint32_t uiFlags6;       /* word 6 */
    uint32_t uiWord7[3];     /* words 7-9 */
    const char* lpszFile;    /* word 10: file name text */
    uint32_t uiWord11[2];    /* words 11-12 */
    HostString* lpOperation; /* word 13: operation name */
    uint32_t uiWord14[6];    /* words 14-19 (19: see add-field) */
    uint32_t uiDetail;       /* word 20: further detail, such as a type code */
    uint32_t uiWord21[4];    /* words 21-24 */
} DBFERROR;

#if defined(__cplusplus) && UINTPTR_MAX == UINT64_MAX
/* The record's layout is shared with the host: its members stay where they are. */
static_assert(offsetof(DBFERROR, uiSubCode) == 8 && offsetof(DBFERROR, uiGenCode) == 12);
static_assert(offsetof(DBFERROR, uiOsCode) == 16 && offsetof(DBFERROR, uiSeverity) == 20);
static_assert(offsetof(DBFERROR, uiFlags5) == 24 && offsetof(DBFERROR, uiFlags6) == 28);
static_assert(offsetof(DBFERROR, lpszFile) == 48 && offsetof(DBFERROR, lpOperation) == 64);
static_assert(offsetof(DBFERROR, uiDetail) == 96 && sizeof(DBFERROR) == 120);
#endif

/* One field as the host keeps it in its field list. */
typedef struct DBFFIELD {
    HostString* lpName;
    char cType;          /* descriptor letter */
    uint32_t uiTypeCode; /* host type code */
    uint32_t uiLen;
    uint32_t uiDec;
} DBFFIELD;

struct AREA;

/* The host's record of one relation between a parent and a child work area. */
typedef struct DBFRELINFO {
    struct AREA* lpaParent;
    struct AREA* lpaChild;
    /* The key: evaluated on the parent, its value names the child's record. */
    int32_t (*lpfnKey)(struct AREA* lpaParent, void* lpCargo, DBFVALUE* lpResult);
    void* lpCargo;
    struct DBFRELINFO* lpNext; /* next child relation of the same parent */
} DBFRELINFO;

/*
 * A condition the host evaluates (value type 9): the value word points to one of these.
 * The callable leaves a logical in lpResult.
 */
typedef struct DBFCONDITION {
    int32_t (*lpfnEval)(struct AREA* lpa, void* lpCargo, DBFVALUE* lpResult);
    void* lpCargo;
} DBFCONDITION;

/* The scope part of a transfer or sort request. */
typedef struct DBFSCOPE {
    DBFVALUE valFor;    /* type 9 or 6: a record is taken only when true */
    DBFVALUE valWhile;  /* type 9 or 6: the scan ends when false */
    int32_t lNext;      /* non-zero: at most this many records from the current one */
    DBFVALUE valRecord; /* type non-zero: only this record */
    uint32_t fRest;     /* start at the current record instead of the top */
    uint32_t uiHost[4];
} DBFSCOPE;

/* Bit value 2 of uiTransFlags: both layouts are the same, copy the record whole. */
#define DBF_TRANS_WHOLE 2u

typedef struct DBFTRANSINFO {
    struct AREA* lpaSource;
    struct AREA* lpaTarget;
    DBFSCOPE scope;
    uint32_t uiTransFlags;
    uint32_t uiHost[2];
} DBFTRANSINFO;

/* Sort key flags as the engine understands them. */
enum { DBF_SORT_DESCENDING = 1, DBF_SORT_NUMERIC = 2, DBF_SORT_NOCASE = 4 };

typedef struct DBFSORTKEY {
    uint32_t uiField; /* 0-based field index */
    uint32_t uiFlags;
} DBFSORTKEY;

typedef struct DBFSORTINFO {
    DBFTRANSINFO trans; /* begins with the transfer info: it serves each record's transfer */
    DBFSORTKEY* lpSortKeys;
    uint32_t uiKeyCount;
} DBFSORTINFO;

/* The sort engine's batch descriptor and the context the driver reserves for it. */
typedef struct DBFSORTBATCH {
    uint32_t uiCapacity;
    uint32_t uiCount;
    uint8_t* lpBuffer;
} DBFSORTBATCH;

typedef struct DBFSORTCTX {
    void* lpEngine;
    DBFSORTBATCH* lpBatch; /* the last word: the engine's batch descriptor */
} DBFSORTCTX;

typedef struct DBFFILTERINFO {
    DBFVALUE valCondition; /* type 9: the filter condition; type 0: no filter */
    HostString* lpText;    /* the condition's text, or null */
} DBFFILTERINFO;

/* The host's order-condition record; the driver keeps a copy of it per work area. */
typedef struct DBFORDERCONDINFO {
    uint32_t fActive;
    char szCondition[256];
    DBFVALUE valCondition;
    DBFVALUE valScope;
    DBFVALUE valStep;
    uint32_t ulStep;
    uint32_t uiFurther;
    uint32_t ulScope[3];
    uint32_t ulFurtherNumber;
    uint32_t fScoped;
    uint32_t fScopeFlag;
    uint32_t uiRest[4];
} DBFORDERCONDINFO;

/* The record of a lock request (method 0-4) and its outcome. */
typedef struct DBFLOCKINFO {
    DBFVALUE itemId; /* type 0: the current record; 1: the record in the value word */
    uint32_t uiMethod;
    uint32_t fResult;
} DBFLOCKINFO;

enum { DBF_LOCK_NONE = 0, DBF_LOCK_EXCLUSIVE = 1, DBF_LOCK_MULTIPLE = 2, DBF_LOCK_FILE = 3 };

/* The group handed by address to the host's lock services. */
typedef struct DBFLOCKDESC {
    int32_t hLockFile;
    uint32_t uiHost[3];
    uint32_t ulLockBase;
    uint32_t ulLockBaseLess1;
} DBFLOCKDESC;

/* The open/create request. */
typedef struct DBFOPENINFO {
    uint32_t uiDriverIndex;
    char szFileName[260];
    char szDefExt[8];
    uint32_t ulRequestId;
    uint32_t fShared;
    uint32_t fReadOnly;
    uint8_t* lpDbHeader;
} DBFOPENINFO;

/* A slot holds any method; callers cast it to the slot's signature. */
typedef void (*DBFMETHOD)(void);

/* Layer 1: the host's base work area. lpHost belongs to the generic layer alone. */
typedef struct AREA {
    uint32_t uiDriverIndex;
    uint32_t ulRequestId;
    uint32_t uiFieldExtent;
    uint32_t uiFieldCount;
    DBFFIELD* lpFields;
    uint32_t fTop;
    uint32_t fBottom;
    uint32_t fBof;
    uint32_t fEof;
    uint32_t fFound;
    uint32_t fFilter;
    DBFRELINFO* lpChildRelations;
    DBFVALUE valResult;
    DBFORDERCONDINFO* lpOrderCondInfo;
    void* lpHost;
} AREA;

/* Layers 1 and 2: the base work area and its copy of the merged method table. */
typedef struct WORKAREA {
    AREA area;
    DBFMETHOD lpMethods[DBF_METHOD_COUNT];
} WORKAREA;

/* An autoincrement field of the extended layout (table/auto_increment.cpp). */
typedef struct DBFAUTOINC {
    uint32_t uiField;    /* the field's index */
    uint32_t ulDescPos;  /* where its descriptor stands in the table file */
    uint32_t ulNext;     /* the next value (exclusive use: kept here until the header is written) */
    uint32_t uiStep;     /* what each value adds */
    uint32_t ulTaken;    /* the first of the values the last append took */
    uint32_t ulUnitNext; /* exclusive: the next value when the change unit began */
} DBFAUTOINC;

/* The whole work-area record of this driver: layers 1, 2 and 3. */
typedef struct DBFAREA {
    WORKAREA wa;
    uint32_t* lpulFieldOffset;
    uint32_t uiHeaderLen;
    uint32_t uiRecordLen;
    uint32_t ulRecCount;
    uint32_t ulRecNo;
    uint32_t fMemo;
    uint32_t fObjectFields;
    int32_t hDbfFile;
    int32_t hMemoFile;
    HostStorage* lpObjStorage;
    HostStream* lpObjCountStream;
    HostString* lpFileName;
    HostString* lpMemoFileName;
    uint32_t uiOpenMode;
    uint32_t fShared;
    uint32_t fReadOnly;
    uint32_t fPositioned;
    uint32_t fDeleted;
    uint32_t fFileLocked;
    uint32_t fHeaderLocked;
    uint32_t* lpulLockList;
    uint32_t uiLockCount;
    uint32_t fUpdateHeader;
    uint32_t fHotBuffer;
    uint8_t* lpRecordBuf;
    uint32_t fValidBuffer;
    DBFRELINFO* lpdbriPending;
    uint32_t fAnsi;
    DBFLOCKDESC lockDesc;
    uint8_t dbHeader[32];
    /* Beyond the format's work area: the change unit in progress (locking/change_unit.cpp). */
    uint32_t fUnit;           /* a unit is open: a roll-back goes back to its start */
    uint32_t fAppendFilled;   /* the new current record reaches the file whole at its go-cold */
    uint32_t fAppended;       /* the current record was appended and is not yet written */
    uint32_t ulUnitRecCount;  /* exclusive: the record count when the unit began */
    uint32_t ulUnitAppended;  /* the last record the unit appended (0: none) */
    uint32_t ulUnitMemoNext;  /* exclusive: the memo header's next free block then */
    uint64_t ulUnitMemoSize;  /* exclusive: the memo file's size then */
    uint32_t fUnitStoreSaved; /* exclusive: the object store was committed at the unit's first
                                 object (each of its objects is then committed as it is stored) */
    /* The memo file between calls (stores/memo_header.cpp). */
    uint32_t uiMemoLayout;     /* the layout open found in it; 0 is the level-3 one */
    uint32_t uiMemoBlockSize;  /* bytes per block its header gives */
    uint32_t ulMemoNextFree;   /* exclusive use: where the next appended text starts */
    uint32_t fMemoHeaderStale; /* the memo header holds an older next free block, until flush */
    void* lpMemoFreed;         /* level-4 texts replaced since the last flush, whose blocks go to
                                  the free chain once the table file no longer names them */
    /* Appends have warned that other software's index file is not kept (maintenance/). */
    uint32_t fIndexWarned;
    /* The object store's numbering (stores/object_store.cpp). */
    uint32_t fObjFloorKnown;   /* ulObjNumberFloor holds since this open's first new object */
    uint32_t ulObjNumberFloor; /* the highest object number any record held then, or any
                                  handed out since: no new object takes it or one below */
    uint32_t ulObjUnsavedFrom; /* exclusive: the lowest object number handed out since the
                                  store's last commit (0: none) */
    /* The store was found under its name in the other case. */
    uint32_t fObjStoreOtherCase;
    /* The null flags of the extended layout (values/): each field's bits in them, the null bit
     * + 1 in the low 16 bits and the shorter-value bit + 1 in the high 16 (0: none), and the
     * place and length of the flags in the record (offset 0: the table has none). */
    uint32_t* lpulNullBits;
    uint32_t ulNullFlagsOffset;
    uint32_t ulNullFlagsLength;
    /* The autoincrement fields (table/auto_increment.cpp); fAutoIncChanged: in exclusive use
     * next values the descriptors on the disk do not hold yet; fAutoIncWarned: a value put into
     * one was ignored, and the warning given. */
    DBFAUTOINC* lpAutoInc;
    uint32_t uiAutoIncCount;
    uint32_t fAutoIncChanged;
    uint32_t fAutoIncWarned;
} DBFAREA;

/* Method slots. */
enum DbfSlot {
    SLOT_BOF = 0,
    SLOT_EOF = 1,
    SLOT_FOUND = 2,
    SLOT_GOBOTTOM = 3,
    SLOT_GOTO = 4,
    SLOT_GOTOID = 5,
    SLOT_GOTOP = 6,
    SLOT_SKIP = 8,
    SLOT_SKIPFILTER = 9,
    SLOT_SKIPRAW = 10,
    SLOT_ADDFIELD = 11,
    SLOT_APPEND = 12,
    SLOT_DELETE = 14,
    SLOT_DELETED = 15,
    SLOT_FIELDINFO = 18,
    SLOT_FIELDNAME = 19,
    SLOT_FLUSH = 20,
    SLOT_GETREC = 21,
    SLOT_GETVALUE = 22,
    SLOT_GETVARLEN = 23,
    SLOT_GOCOLD = 24,
    SLOT_GOHOT = 25,
    SLOT_PUTREC = 26,
    SLOT_PUTVALUE = 27,
    SLOT_RECALL = 28,
    SLOT_RECCOUNT = 29,
    SLOT_RECINFO = 30,
    SLOT_RECNO = 31,
    SLOT_SETFIELDEXTENT = 32,
    SLOT_CLOSE = 34,
    SLOT_CREATE = 35,
    SLOT_INFO = 36,
    SLOT_NEW = 37,
    SLOT_OPEN = 38,
    SLOT_RELEASE = 39,
    SLOT_STRUCTSIZE = 40,
    SLOT_SYSNAME = 41,
    SLOT_PACK = 43,
    SLOT_PACKREC = 44,
    SLOT_SORT = 45,
    SLOT_TRANSREC = 47,
    SLOT_ZAP = 48,
    SLOT_CHILDEND = 49,
    SLOT_CHILDSTART = 50,
    SLOT_CHILDSYNC = 51,
    SLOT_SYNCCHILDREN = 52,
    SLOT_CLEARREL = 53,
    SLOT_FORCEREL = 54,
    SLOT_RELEVAL = 56,
    SLOT_ORDERCONDITION = 63,
    SLOT_ORDERINFO = 66,
    SLOT_SETFILTER = 72,
    SLOT_ERROR = 76,
    SLOT_EVALUATE = 77,
    SLOT_APPENDLOCK = 78,
    SLOT_HEADERLOCK = 79,
    SLOT_LOCK = 80,
    SLOT_UNLOCK = 81,
    SLOT_CLOSEMEMFILE = 83,
    SLOT_CREATEMEMFILE = 84,
    SLOT_GETVALUEFILE = 85,
    SLOT_OPENMEMFILE = 86,
    SLOT_PUTVALUEFILE = 87,
    SLOT_READDBHEADER = 88,
    SLOT_WRITEDBHEADER = 89,
    SLOT_EXIT = 91
};

/* The signature of each slot. */
typedef int32_t (*DBFM_FLAG)(AREA*, uint32_t*);  /* 0, 1, 2, 15 */
typedef int32_t (*DBFM_AREA)(AREA*);             /* 3, 6, 14, 20, 24, 25, 28, ... */
typedef int32_t (*DBFM_LONG)(AREA*, int32_t);    /* 8, 9, 10, 12, 78, 79 */
typedef int32_t (*DBFM_VALUE)(AREA*, DBFVALUE*); /* 5, 31, 77, 81 */
typedef int32_t (*DBFM_FIELD)(AREA*, DBFFIELD*); /* 11 */
typedef int32_t (*DBFM_FIELDINFO)(AREA*, uint32_t, uint32_t, DBFVALUE*); /* 18 */
typedef int32_t (*DBFM_FIELDNAME)(AREA*, uint32_t, uint8_t*);            /* 19 */
typedef int32_t (*DBFM_GETREC)(AREA*, uint8_t**);                        /* 21 */
typedef int32_t (*DBFM_FIELDVALUE)(AREA*, uint32_t, DBFVALUE*);          /* 22, 27 */
typedef int32_t (*DBFM_VARLEN)(AREA*, uint32_t, uint32_t*);              /* 23 */
typedef int32_t (*DBFM_PUTREC)(AREA*, const uint8_t*);                   /* 26 */
typedef int32_t (*DBFM_COUNT)(AREA*, uint32_t*);                         /* 29, 40 */
typedef int32_t (*DBFM_RECINFO)(AREA*, DBFVALUE*, uint32_t, DBFVALUE*);  /* 30 */
typedef int32_t (*DBFM_ULONG)(AREA*, uint32_t);                          /* 4, 32 */
typedef int32_t (*DBFM_OPEN)(AREA*, DBFOPENINFO*);                       /* 35, 38, 84, 86 */
typedef int32_t (*DBFM_INFO)(AREA*, uint32_t, DBFVALUE*);                /* 36 */
typedef int32_t (*DBFM_SYSNAME)(AREA*, char*);                           /* 41 */
typedef int32_t (*DBFM_PACKREC)(AREA*, uint32_t, uint32_t*);             /* 44 */
typedef int32_t (*DBFM_SORT)(AREA*, DBFSORTINFO*);                       /* 45 */
typedef int32_t (*DBFM_TRANS)(AREA*, DBFTRANSINFO*);                     /* 47 */
typedef int32_t (*DBFM_REL)(AREA*, DBFRELINFO*);                         /* 49, 50, 51, 56 */
typedef int32_t (*DBFM_ORDERCOND)(AREA*, DBFORDERCONDINFO*);             /* 63 */
typedef int32_t (*DBFM_ORDERINFO)(AREA*, uint32_t, void*);               /* 66 */
typedef int32_t (*DBFM_FILTER)(AREA*, DBFFILTERINFO*);                   /* 72 */
typedef int32_t (*DBFM_ERROR)(AREA*, DBFERROR*, uint32_t);               /* 76 */
typedef int32_t (*DBFM_LOCK)(AREA*, DBFLOCKINFO*);                       /* 80 */
typedef int32_t (*DBFM_FILE)(AREA*, uint32_t, const char*);              /* 85, 87 */
typedef int32_t (*DBFM_EXIT)(uint32_t*);                                 /* 91 */

/* The driver's start-up entry (also exported as RDDINIT). */
typedef int32_t (*DBFINIT)(uint32_t uiVersion, DBFMETHOD* lpTable, uint32_t uiReserved,
                           uint32_t uiDriverIndex, DBFERROR* lpError);

/* The sort engine's call-back, exported by the driver as _dbfPlaceRec. */
typedef int32_t (*DBFPLACEREC)(DBFSORTINFO* lpRequest, const uint8_t* lpRecord);

#ifdef __cplusplus
}
#endif

#endif
