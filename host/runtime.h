/*
 * The host runtime as programs use it: load a driver, make and give back work areas, call
 * their methods, and reach the generic layer's services (errors, filters, relations,
 * objects, fault injection for tests). The services the driver calls are in
 * driver/host_services.h.
 */
#ifndef ZEPHDBF_HOST_RUNTIME_H
#define ZEPHDBF_HOST_RUNTIME_H

#include "driver/host_services.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Loads a driver with dlopen, checks that it exports RDDINIT, registers it (version 770) and
 * keeps its merged method table. Returns the driver index (1 or more), or -1 with a readable
 * message in lpszMessage (what was wrong: missing file, not a driver, version refused).
 */
int32_t zrtLoadDriver(const char* lpszPath, char* lpszMessage, size_t uiMessageSize);
/* Ends the driver's registration (its _dbfExit) and unloads it when no work area uses it. */
int32_t zrtUnloadDriver(uint32_t uiDriverIndex);
/* The merged method table of a loaded driver, or null. */
const DBFMETHOD* zrtDriverMethods(uint32_t uiDriverIndex);
/* The generic layer's own method table (the parent of every driver). */
const DBFMETHOD* zrtParentMethods(void);

/*
 * Makes a work area of the size the driver reports: zeroed, its method layer filled with the
 * merged table, then the driver's New (slot 37). Returns null when New fails.
 */
AREA* zrtAreaNew(uint32_t uiDriverIndex);
/* Calls the driver's Release (slot 39) and frees the record; returns Release's result. */
int32_t zrtAreaRelease(AREA* lpa);

/*
 * The error method (slot 76) keeps the last error of a work area and asks its handler, whose
 * answer the failing method returns. The default handler answers 1 (failure). A null work
 * area stands for the process: its handler serves every area that has none of its own, and
 * its last error is the last one reported on any area. The kept record owns copies of the
 * file and system texts (word 10 of a report points into temporary memory) and a reference
 * to the operation name. A report that carries no code at all (sub-code, general code and
 * OS error all 0) asks the handler but keeps the error that is already there.
 */
typedef int32_t (*ZRTERRORHANDLER)(AREA* lpa, const DBFERROR* lpError, void* lpCargo);
void zrtSetErrorHandler(AREA* lpa, ZRTERRORHANDLER lpfnHandler, void* lpCargo);
/*
 * The last error reported on the work area (all zero when none), and a readable one-line text
 * of it that names the file, says what went wrong, adds the OS error's text and ends with
 * "(sub-code/general code)", e.g. "cannot open /x/cust.dbf: No such file or directory
 * (1101/21)"; an empty text when there is no error. Both stay valid until the next report or
 * call on the area.
 */
const DBFERROR* zrtLastError(AREA* lpa);
const char* zrtLastErrorText(AREA* lpa);
/* Forgets the work area's last error (null: the process's). */
void zrtClearError(AREA* lpa);

/*
 * Codes of the generic layer's own error reports (word 1, and word 2 the general code). A
 * generic method that cannot do its work reports through the work area's error method and
 * returns the answer, or -1 when the answer is 0, since its outputs were not filled. Word 20
 * carries a detail: the slot number for ZRT_SUB_UNSUPPORTED, the field number or the type
 * code where one is at fault.
 */
enum {
    ZRT_SUB_UNSUPPORTED = 1301, /* the method has no generic implementation */
    ZRT_SUB_ARGUMENT = 1302,    /* a null or out-of-range argument */
    ZRT_SUB_MEMORY = 1303,      /* memory refused */
    ZRT_SUB_FIELDLIST = 1304,   /* no field list, or more fields than its extent */
    ZRT_SUB_RELATION = 1305,    /* a relation refused: to itself, or closing a cycle */
    ZRT_SUB_CONDITION = 1306,   /* a condition that cannot be evaluated or gives no logical */
    ZRT_SUB_TRANSFER = 1307,    /* fields of one name whose types cannot be converted */
    ZRT_SUB_FIELDNAME = 1308    /* an empty field name where a table is made */
};
enum { ZRT_GEN_ARGUMENT = 1, ZRT_GEN_MEMORY = 5, ZRT_GEN_UNSUPPORTED = 30, ZRT_GEN_DATATYPE = 33 };

/*
 * Field information the generic layer answers (slot 18; the field index counts from 0):
 * the name (string), the type letter (one-character string), the width and the decimals
 * (integers) and the host type code (integer). Other codes fail with ZRT_SUB_ARGUMENT.
 */
enum {
    ZRT_FIELDINFO_NAME = 1,
    ZRT_FIELDINFO_TYPE = 2,
    ZRT_FIELDINFO_LEN = 3,
    ZRT_FIELDINFO_DEC = 4,
    ZRT_FIELDINFO_TYPECODE = 5
};

/*
 * Table information the generic layer answers for every driver (slot 36, codes the driver
 * passes on): the field count (integer), whether a filter is set (logical), the filter's
 * text (string, empty when none was given), the number of child relations and the number
 * of relations in which the area is the child (integers). Other codes fail with
 * ZRT_SUB_UNSUPPORTED.
 */
enum {
    ZRT_INFO_FIELDCOUNT = 200,
    ZRT_INFO_FILTERED = 201,
    ZRT_INFO_FILTERTEXT = 202,
    ZRT_INFO_CHILDCOUNT = 203,
    ZRT_INFO_PARENTCOUNT = 204
};

/*
 * Order information (slot 66): the generic layer keeps no orders; the info argument is a
 * DBFVALUE that receives the answer. The number of orders (always 0), the current order (0,
 * the natural order) and the text of the kept order condition (string, empty when none).
 * Other codes fail with ZRT_SUB_UNSUPPORTED.
 */
enum { ZRT_ORDERINFO_COUNT = 1, ZRT_ORDERINFO_CURRENT = 2, ZRT_ORDERINFO_CONDITION = 3 };

/* The field index (0-based) of a name, case-insensitive; -1 when there is none. */
int32_t zrtFieldIndex(AREA* lpa, const char* lpszName);
/* The host type code a field of this descriptor letter takes (C N F D L M O); 0 for others. */
uint32_t zrtFieldTypeCode(char cLetter);

/* Relations: the child follows the parent through the key callable. */
int32_t zrtSetRelation(AREA* lpaParent, AREA* lpaChild,
                       int32_t (*lpfnKey)(AREA* lpaParent, void* lpCargo, DBFVALUE* lpResult),
                       void* lpCargo);
int32_t zrtClearRelations(AREA* lpaParent);

/* Values made by the host for programs. */
void zrtValueInt(DBFVALUE* lpValue, int32_t lValue);
void zrtValueNumber(DBFVALUE* lpValue, double dValue, uint32_t uiLen, uint32_t uiDec);
double zrtValueDouble(const DBFVALUE* lpValue);
void zrtValueDate(DBFVALUE* lpValue, uint32_t ulJulian);
void zrtValueLogical(DBFVALUE* lpValue, int32_t fValue);
/* A string value holding a new host string of n bytes (the value owns the reference). */
void zrtValueString(DBFVALUE* lpValue, const void* lpBytes, uint32_t n);
/* An object value holding a reference of its own to the object (taken here; the caller keeps
 * its reference). */
void zrtValueObject(DBFVALUE* lpValue, HostObject* lpObject);
/* Julian day number <-> year, month, day. */
void zrtDateToYMD(uint32_t ulJulian, int32_t* lpiYear, int32_t* lpiMonth, int32_t* lpiDay);

/* Objects: a typed byte blob, the one kind the host ships. */
HostObject* zrtBlobNew(const char* lpszTypeText, const void* lpBytes, size_t n);
/* The blob's bytes (null and 0 for other objects); valid while the object lives. */
const uint8_t* zrtBlobBytes(HostObject* lpObject, size_t* lpuiSize);
const char* zrtObjectTypeText(HostObject* lpObject);
void zrtObjectHold(HostObject* lpObject);
void zrtObjectRelease(HostObject* lpObject);

/*
 * Assertion reports (zrtAssert) go to the handler set here, one call per report, with the
 * texts as the driver gave them (valid during the call only); the host itself never prints
 * them. Null removes the handler: reports are then only counted. Returns the handler set
 * before (and its cargo through lplpPreviousCargo when not null), so that a program can put
 * it back.
 */
typedef void (*ZRTASSERTHANDLER)(const char* lpszExpr, const char* lpszMessage,
                                 const char* lpszSource, uint32_t uiLine, void* lpCargo);
ZRTASSERTHANDLER zrtSetAssertHandler(ZRTASSERTHANDLER lpfnHandler, void* lpCargo,
                                     void** lplpPreviousCargo);
/*
 * The progress of long work (zrtProgress) goes to the handler set here, with the work's name
 * (valid during the call only); null removes it. One handler serves the process.
 */
typedef void (*ZRTPROGRESSHANDLER)(const char* lpszWork, uint64_t ulDone, uint64_t ulTotal,
                                   void* lpCargo);
void zrtSetProgressHandler(ZRTPROGRESSHANDLER lpfnHandler, void* lpCargo);
/* Assertion reports so far (zrtAssert), and the text of the last one ("" when none). */
uint32_t zrtAssertCount(void);
const char* zrtLastAssert(void);
/* Shut-down notifications received from drivers so far. */
uint32_t zrtShutdownCount(void);

/*
 * Fault injection for tests: the n-th call (counted from 1 after this call) of the named
 * platform operation fails with the errno given (0: EIO); n = 0 switches it off. Operations:
 * "open", "read", "write" (also the page cache's reads and write-backs), "stat" (the size
 * questions of seeks to the end of shared files, of opens and of the page cache), "size" (set
 * size, and the cut of a file being created), "commit". The first call installs a forwarding
 * platform around the one in use (host/services/fault_injection.h).
 */
void zrtFaultInject(const char* lpszOperation, uint32_t uiNth, int32_t iErrno);
/* 1 while the fault armed for the operation is still to come (fewer calls than its n were
 * made since), else 0: a test learns whether a call it ran met the fault at all. */
int32_t zrtFaultPending(const char* lpszOperation);

#ifdef __cplusplus
}
#endif

#endif
