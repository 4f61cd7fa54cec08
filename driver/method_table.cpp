// The driver's own method table, in slot order; empty slots inherit the parent's method.
#include "driver/method_table.h"

#include "driver/methods.h"

namespace dbf {

// Gives dispatch its address for each numbered operation. A caller indexes by slot, so position is
// the only link between operation and function: dropping the null at 7 would move _dbfSkip from 8
// to 7 and shift all slots after it. Functions of differing signatures are stored as one pointer
// type, which the caller must cast back to the slot's real signature before calling. The casts
// also silence the compiler when a function lands in the wrong slot. Too many entries fail to
// compile, but too few leave null at the end. The header's extern declaration gives this const
// array external linkage.
const DBFMETHOD dbfMethodTable[DBF_METHOD_COUNT] = {
    reinterpret_cast<DBFMETHOD>(_dbfBof), // 0
    reinterpret_cast<DBFMETHOD>(_dbfEof), // 1
    reinterpret_cast<DBFMETHOD>(_dbfFound), // 2
    reinterpret_cast<DBFMETHOD>(_dbfGoBottom), // 3
    reinterpret_cast<DBFMETHOD>(_dbfGoto), // 4
    reinterpret_cast<DBFMETHOD>(_dbfGotoId), // 5
    reinterpret_cast<DBFMETHOD>(_dbfGoTop), // 6
    nullptr,                         // 7 inherited
    reinterpret_cast<DBFMETHOD>(_dbfSkip), // 8
    nullptr,                         // 9 inherited
    reinterpret_cast<DBFMETHOD>(_dbfSkipRaw), // 10
    reinterpret_cast<DBFMETHOD>(_dbfAddField), // 11
    reinterpret_cast<DBFMETHOD>(_dbfAppend), // 12
    nullptr,                         // 13 inherited
    reinterpret_cast<DBFMETHOD>(_dbfDelete), // 14
    reinterpret_cast<DBFMETHOD>(_dbfDeleted), // 15
    nullptr,                         // 16 inherited
    nullptr,                         // 17 inherited
    reinterpret_cast<DBFMETHOD>(_dbfFieldInfo), // 18
    nullptr,                         // 19 inherited
    reinterpret_cast<DBFMETHOD>(_dbfFlush), // 20
    reinterpret_cast<DBFMETHOD>(_dbfGetRec), // 21
    reinterpret_cast<DBFMETHOD>(_dbfGetValue), // 22
    reinterpret_cast<DBFMETHOD>(_dbfGetVarLen), // 23
    reinterpret_cast<DBFMETHOD>(_dbfGoCold), // 24
    reinterpret_cast<DBFMETHOD>(_dbfGoHot), // 25
    reinterpret_cast<DBFMETHOD>(_dbfPutRec), // 26
    reinterpret_cast<DBFMETHOD>(_dbfPutValue), // 27
    reinterpret_cast<DBFMETHOD>(_dbfRecall), // 28
    reinterpret_cast<DBFMETHOD>(_dbfReccount), // 29
    reinterpret_cast<DBFMETHOD>(_dbfRecInfo), // 30
    reinterpret_cast<DBFMETHOD>(_dbfRecno), // 31
    reinterpret_cast<DBFMETHOD>(_dbfSetFieldExtent), // 32
    nullptr,                         // 33 inherited
    reinterpret_cast<DBFMETHOD>(_dbfClose), // 34
    reinterpret_cast<DBFMETHOD>(_dbfCreate), // 35
    reinterpret_cast<DBFMETHOD>(_dbfInfo), // 36
    reinterpret_cast<DBFMETHOD>(_dbfNew), // 37
    reinterpret_cast<DBFMETHOD>(_dbfOpen), // 38
    reinterpret_cast<DBFMETHOD>(_dbfRelease), // 39
    reinterpret_cast<DBFMETHOD>(_dbfStructSize), // 40
    reinterpret_cast<DBFMETHOD>(_dbfSysName), // 41
    nullptr,                         // 42 inherited
    reinterpret_cast<DBFMETHOD>(_dbfPack), // 43
    reinterpret_cast<DBFMETHOD>(_dbfPackRec), // 44
    reinterpret_cast<DBFMETHOD>(_dbfSort), // 45
    nullptr,                         // 46 inherited
    reinterpret_cast<DBFMETHOD>(_dbfTransRec), // 47
    reinterpret_cast<DBFMETHOD>(_dbfZap), // 48
    reinterpret_cast<DBFMETHOD>(_dbfChildEnd), // 49
    reinterpret_cast<DBFMETHOD>(_dbfChildStart), // 50
    reinterpret_cast<DBFMETHOD>(_dbfChildSync), // 51
    nullptr,                         // 52 inherited
    nullptr,                         // 53 inherited
    reinterpret_cast<DBFMETHOD>(_dbfForceRel), // 54
    nullptr,                         // 55 inherited
    nullptr,                         // 56 inherited
    nullptr,                         // 57 inherited
    nullptr,                         // 58 inherited
    nullptr,                         // 59 inherited
    nullptr,                         // 60 inherited
    nullptr,                         // 61 inherited
    nullptr,                         // 62 inherited
    reinterpret_cast<DBFMETHOD>(_dbfOrderCondition), // 63
    nullptr,                         // 64 inherited
    nullptr,                         // 65 inherited
    reinterpret_cast<DBFMETHOD>(_dbfOrderInfo), // 66
    nullptr,                         // 67 inherited
    nullptr,                         // 68 inherited
    nullptr,                         // 69 inherited
    nullptr,                         // 70 inherited
    nullptr,                         // 71 inherited
    reinterpret_cast<DBFMETHOD>(_dbfSetFilter), // 72
    nullptr,                         // 73 inherited
    nullptr,                         // 74 inherited
    nullptr,                         // 75 inherited
    nullptr,                         // 76 inherited
    nullptr,                         // 77 inherited
    reinterpret_cast<DBFMETHOD>(_dbfAppendLock), // 78
    reinterpret_cast<DBFMETHOD>(_dbfHeaderLock), // 79
    reinterpret_cast<DBFMETHOD>(_dbfLock), // 80
    reinterpret_cast<DBFMETHOD>(_dbfUnlock), // 81
    nullptr,                         // 82 inherited
    reinterpret_cast<DBFMETHOD>(_dbfCloseMemFile), // 83
    reinterpret_cast<DBFMETHOD>(_dbfCreateMemFile), // 84
    reinterpret_cast<DBFMETHOD>(_dbfGetValueFile), // 85
    reinterpret_cast<DBFMETHOD>(_dbfOpenMemFile), // 86
    reinterpret_cast<DBFMETHOD>(_dbfPutValueFile), // 87
    reinterpret_cast<DBFMETHOD>(_dbfReadDBHeader), // 88
    reinterpret_cast<DBFMETHOD>(_dbfWriteDBHeader), // 89
    nullptr,                         // 90 inherited
    reinterpret_cast<DBFMETHOD>(_dbfExit), // 91
};

}  // namespace dbf
