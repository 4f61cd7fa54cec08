/*
 * The driver's exported entry points: the start-up routine, the 59 methods of the method
 * table and the sort call-back. Each is exported under its own name with C linkage.
 */
#ifndef ZEPHDBF_DRIVER_METHODS_H
#define ZEPHDBF_DRIVER_METHODS_H

#include "driver/dbf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the functions the driver library exposes, which return an int32_t status and hand
   results back through pointer arguments. Apart from the start-up pair, _dbfExit and _dbfPlaceRec,
   they take the work area first, so one dispatcher can pass the area and then the slot's own
   arguments. A signature changed here must also change in the pointer type callers cast the slot
   to, since the casts in the method table hide a mismatch. C linkage keeps the symbol names plain
   and rules out overloads, and the visibility attribute keeps them exported even in a build that
   hides symbols by default. */
#define DBF_EXPORT __attribute__((visibility("default")))

/* Neither this routine nor RDDINIT has a slot in dbfMethodTable, so code outside the library
   reaches them by symbol name. */
DBF_EXPORT int32_t _dbfInit(uint32_t uiVersion, DBFMETHOD* lpTable, uint32_t uiReserved,
                            uint32_t uiDriverIndex, DBFERROR* lpError);
/* Has the parameter list of _dbfInit, so one function pointer type serves both names as long as
   the two are changed together. */
DBF_EXPORT int32_t RDDINIT(uint32_t uiVersion, DBFMETHOD* lpTable, uint32_t uiReserved,
                           uint32_t uiDriverIndex, DBFERROR* lpError);
/* The one method in the table (slot 91) without a work area; a dispatcher that passes the area as
   first argument does not fit it. */
DBF_EXPORT int32_t _dbfExit(uint32_t* lpfLast);
DBF_EXPORT int32_t _dbfPlaceRec(DBFSORTINFO* lpRequest, const uint8_t* lpRecord);

/* driver frame */
DBF_EXPORT int32_t _dbfNew(AREA* lpa);
DBF_EXPORT int32_t _dbfRelease(AREA* lpa);
DBF_EXPORT int32_t _dbfStructSize(AREA* lpa, uint32_t* lpuiSize);
DBF_EXPORT int32_t _dbfSysName(AREA* lpa, char* lpBuffer);

/* table file */
DBF_EXPORT int32_t _dbfSetFieldExtent(AREA* lpa, uint32_t uiCount);
DBF_EXPORT int32_t _dbfAddField(AREA* lpa, DBFFIELD* lpField);
DBF_EXPORT int32_t _dbfReadDBHeader(AREA* lpa);
DBF_EXPORT int32_t _dbfWriteDBHeader(AREA* lpa);
/* The caller fills the request beforehand: the table-open fuzz target zeroes it, sets the driver
   index from the area, the file name and the read-only flag, and takes a result of 0 as opened. */
DBF_EXPORT int32_t _dbfOpen(AREA* lpa, DBFOPENINFO* lpInfo);
DBF_EXPORT int32_t _dbfCreate(AREA* lpa, DBFOPENINFO* lpInfo);
DBF_EXPORT int32_t _dbfFlush(AREA* lpa);
/* Must cope with an area whose open failed: the table-open fuzz target calls it in either case,
   and releases the area only afterwards. */
DBF_EXPORT int32_t _dbfClose(AREA* lpa);
DBF_EXPORT int32_t _dbfInfo(AREA* lpa, uint32_t uiCode, DBFVALUE* lpValue);
DBF_EXPORT int32_t _dbfFieldInfo(AREA* lpa, uint32_t uiIndex, uint32_t uiCode, DBFVALUE* lpValue);
/* The count spans the full unsigned range, so a uint32_t loop running while r <= count would not
   end at 4,294,967,295 without a second bound. */
DBF_EXPORT int32_t _dbfReccount(AREA* lpa, uint32_t* lpulCount);

/* cursor and record buffer */
DBF_EXPORT int32_t _dbfBof(AREA* lpa, uint32_t* lpfBof);
DBF_EXPORT int32_t _dbfEof(AREA* lpa, uint32_t* lpfEof);
DBF_EXPORT int32_t _dbfFound(AREA* lpa, uint32_t* lpfFound);
/* Record numbers are unsigned 32-bit: 1 to 4,294,967,295. */
DBF_EXPORT int32_t _dbfGoto(AREA* lpa, uint32_t ulRecNo);
DBF_EXPORT int32_t _dbfGotoId(AREA* lpa, DBFVALUE* lpId);
DBF_EXPORT int32_t _dbfGoTop(AREA* lpa);
DBF_EXPORT int32_t _dbfGoBottom(AREA* lpa);
/* The signed count covers less than the range of record numbers: going from record 1 to
   3,000,000,000 is a distance of 2,999,999,999 and takes two calls, such as 2,147,483,647 and then
   852,516,352. */
DBF_EXPORT int32_t _dbfSkip(AREA* lpa, int32_t lCount);
DBF_EXPORT int32_t _dbfSkipRaw(AREA* lpa, int32_t lCount);
/* The number comes back in a DBFVALUE while _dbfGoto takes a plain uint32_t, so a saved position
   has to be converted before it is passed there. */
DBF_EXPORT int32_t _dbfRecno(AREA* lpa, DBFVALUE* lpRecNo);
DBF_EXPORT int32_t _dbfGoHot(AREA* lpa);
DBF_EXPORT int32_t _dbfGoCold(AREA* lpa);
DBF_EXPORT int32_t _dbfDelete(AREA* lpa);
DBF_EXPORT int32_t _dbfRecall(AREA* lpa);
DBF_EXPORT int32_t _dbfDeleted(AREA* lpa, uint32_t* lpfDeleted);
/* Hands back an address through a pointer to a pointer, so the caller supplies no storage. No
   length comes with it, nor with _dbfPutRec, so the record length must be known from elsewhere. */
DBF_EXPORT int32_t _dbfGetRec(AREA* lpa, uint8_t** lplpBuffer);
DBF_EXPORT int32_t _dbfPutRec(AREA* lpa, const uint8_t* lpBuffer);
DBF_EXPORT int32_t _dbfTransRec(AREA* lpa, DBFTRANSINFO* lpInfo);
/* Both DBFVALUE pointers have the same type, so swapping the record identifier and the result
   still compiles. */
DBF_EXPORT int32_t _dbfRecInfo(AREA* lpa, DBFVALUE* lpId, uint32_t uiCode, DBFVALUE* lpValue);
DBF_EXPORT int32_t _dbfChildEnd(AREA* lpa, DBFRELINFO* lpRel);
DBF_EXPORT int32_t _dbfChildStart(AREA* lpa, DBFRELINFO* lpRel);
DBF_EXPORT int32_t _dbfChildSync(AREA* lpa, DBFRELINFO* lpRel);
DBF_EXPORT int32_t _dbfForceRel(AREA* lpa);
DBF_EXPORT int32_t _dbfSetFilter(AREA* lpa, DBFFILTERINFO* lpInfo);
DBF_EXPORT int32_t _dbfOrderCondition(AREA* lpa, DBFORDERCONDINFO* lpInfo);
/* The untyped pointer lets a caller pass a wrong structure without a compile error, unlike the
   typed requests of the neighbouring methods. */
DBF_EXPORT int32_t _dbfOrderInfo(AREA* lpa, uint32_t uiCode, void* lpInfo);

/* field values */
DBF_EXPORT int32_t _dbfGetValue(AREA* lpa, uint32_t uiIndex, DBFVALUE* lpValue);
DBF_EXPORT int32_t _dbfGetVarLen(AREA* lpa, uint32_t uiIndex, uint32_t* lpulLen);
DBF_EXPORT int32_t _dbfGetValueFile(AREA* lpa, uint32_t uiIndex, const char* lpszFile);
DBF_EXPORT int32_t _dbfPutValue(AREA* lpa, uint32_t uiIndex, DBFVALUE* lpValue);
DBF_EXPORT int32_t _dbfPutValueFile(AREA* lpa, uint32_t uiIndex, const char* lpszFile);

/* memo file */
DBF_EXPORT int32_t _dbfCreateMemFile(AREA* lpa, DBFOPENINFO* lpInfo);
DBF_EXPORT int32_t _dbfOpenMemFile(AREA* lpa, DBFOPENINFO* lpInfo);
DBF_EXPORT int32_t _dbfCloseMemFile(AREA* lpa);

/* shared access */
DBF_EXPORT int32_t _dbfLock(AREA* lpa, DBFLOCKINFO* lpInfo);
DBF_EXPORT int32_t _dbfUnlock(AREA* lpa, DBFVALUE* lpRecNo);
DBF_EXPORT int32_t _dbfAppend(AREA* lpa, int32_t fReleaseLocks);
DBF_EXPORT int32_t _dbfAppendLock(AREA* lpa, int32_t fRelease);
DBF_EXPORT int32_t _dbfHeaderLock(AREA* lpa, int32_t fRelease);

/* maintenance */
DBF_EXPORT int32_t _dbfPack(AREA* lpa);
/* The flag is separate from the returned status, so a caller can tell a failed call from a zero
   answer. */
DBF_EXPORT int32_t _dbfPackRec(AREA* lpa, uint32_t ulRecNo, uint32_t* lpfKeep);
DBF_EXPORT int32_t _dbfZap(AREA* lpa);
/* _dbfPlaceRec takes the same request type, so a change to DBFSORTINFO affects both sides of the
   sort. */
DBF_EXPORT int32_t _dbfSort(AREA* lpa, DBFSORTINFO* lpInfo);

#ifdef __cplusplus
}
#endif

#endif
