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
 * answer the failing method returns. The default handler answers 1 (failure).
 */
typedef int32_t (*ZRTERRORHANDLER)(AREA* lpa, const DBFERROR* lpError, void* lpCargo);
void zrtSetErrorHandler(AREA* lpa, ZRTERRORHANDLER lpfnHandler, void* lpCargo);
/* The last error reported on the work area (all zero when none), and a readable text of it. */
const DBFERROR* zrtLastError(AREA* lpa);
const char* zrtLastErrorText(AREA* lpa);
/* Forgets the work area's last error. */
void zrtClearError(AREA* lpa);

/* The field index (0-based) of a name, case-insensitive; -1 when there is none. */
int32_t zrtFieldIndex(AREA* lpa, const char* lpszName);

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
/* An object value holding a reference to the object (the value owns the reference). */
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
 * Fault injection for tests: the n-th call (counted from 1 after this call) of the named file
 * service fails with the errno given; n = 0 switches it off. Operations: "read", "write",
 * "seek", "size", "open", "commit".
 */
void zrtFaultInject(const char* lpszOperation, uint32_t uiNth, int32_t iErrno);

#ifdef __cplusplus
}
#endif

#endif
