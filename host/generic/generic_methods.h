// The generic layer's methods, one per slot it implements; method_table.cpp puts them in
// their slots and fills the others with clean refusals.
#ifndef ZEPHDBF_HOST_GENERIC_GENERIC_METHODS_H
#define ZEPHDBF_HOST_GENERIC_GENERIC_METHODS_H

#include "driver/dbf.h"

namespace zrt::generic {

// cursor flags and moves (visibility.cpp)
int32_t bofFlag(AREA* lpa, uint32_t* lpfBof);
int32_t eofFlag(AREA* lpa, uint32_t* lpfEof);
int32_t foundFlag(AREA* lpa, uint32_t* lpfFound);
int32_t gotoId(AREA* lpa, DBFVALUE* lpId);
int32_t skip(AREA* lpa, int32_t lCount);
int32_t filterSkip(AREA* lpa, int32_t lDirection);
int32_t skipRaw(AREA* lpa, int32_t lCount);
int32_t setFilter(AREA* lpa, DBFFILTERINFO* lpInfo);

// field list (field_list.cpp)
int32_t setFieldExtent(AREA* lpa, uint32_t uiCount);
int32_t addField(AREA* lpa, DBFFIELD* lpField);
int32_t fieldName(AREA* lpa, uint32_t uiField, uint8_t* lpDescriptor);
int32_t fieldInfo(AREA* lpa, uint32_t uiIndex, uint32_t uiCode, DBFVALUE* lpValue);

// life of a work area (lifecycle.cpp)
int32_t newArea(AREA* lpa);
int32_t release(AREA* lpa);
int32_t open(AREA* lpa, DBFOPENINFO* lpInfo);
int32_t close(AREA* lpa);
int32_t structSize(AREA* lpa, uint32_t* lpuiSize);
int32_t flush(AREA* lpa);
int32_t goCold(AREA* lpa);
int32_t exitDriver(uint32_t* lpfLast);

// information (information.cpp)
int32_t info(AREA* lpa, uint32_t uiCode, DBFVALUE* lpValue);
int32_t orderInfo(AREA* lpa, uint32_t uiCode, void* lpInfo);

// relations (relations.cpp)
int32_t childEnd(AREA* lpa, DBFRELINFO* lpRel);
int32_t childStart(AREA* lpa, DBFRELINFO* lpRel);
int32_t childSync(AREA* lpa, DBFRELINFO* lpRel);
int32_t syncChildren(AREA* lpa);
int32_t clearRelations(AREA* lpa);
int32_t forceRelation(AREA* lpa);
int32_t relationEval(AREA* lpa, DBFRELINFO* lpRel);

// evaluation (evaluate.cpp), transfer (transfer.cpp), errors (error_method.cpp)
int32_t evaluate(AREA* lpa, DBFVALUE* lpValue);
int32_t transfer(AREA* lpa, DBFTRANSINFO* lpInfo);
int32_t errorMethod(AREA* lpa, DBFERROR* lpError, uint32_t uiFlags);

}  // namespace zrt::generic

#endif
