/*
 * The driver's error codes, by name. An error record carries two: the sub-code says which
 * step failed (1101: the table could not be opened), the general code says what kind of
 * failure it was (21: an open failed). A caller tells failures apart by the pair; the words
 * a person reads for each pair are kept with the error text of the host's generic layer.
 * The codes of the generic layer itself (ZRT_SUB_*, ZRT_GEN_*) are in host/runtime.h.
 */
#ifndef ZEPHDBF_DRIVER_ERROR_CODES_H
#define ZEPHDBF_DRIVER_ERROR_CODES_H

#include <cstdint>

// Sub-codes: the step that failed.
enum DbfSubCode : uint32_t {
    DBF_SUB_NO_MEMORY = 21,           // memory refused while a table's state was built
    DBF_SUB_OPEN_TABLE = 1101,        // the table file cannot be opened or read
    DBF_SUB_OPEN_MEMO = 1102,         // the memo file or object store cannot be opened or read
    DBF_SUB_CREATE_TABLE = 1104,      // the table file cannot be made
    DBF_SUB_CREATE_MEMO = 1105,       // the memo file or object store cannot be made
    DBF_SUB_READ_RECORD = 1110,       // a record cannot be read
    DBF_SUB_WRITE = 1111,             // a write to one of the table's files failed
    DBF_SUB_READ_DESCRIPTORS = 1112,  // the field descriptors cannot be read or are unusable
    DBF_SUB_READ_HEADER = 1113,       // the header cannot be read or is unusable
    DBF_SUB_INTERFACE = 1115,         // the host's interface is too old, or a bad registration
    DBF_SUB_DATA_TYPE = 1120,         // a field or value of the wrong type
    DBF_SUB_DATA_WIDTH = 1121,        // a value does not fit its field
    DBF_SUB_UNLOCKED = 1122,          // a shared table's record changed without its lock
    DBF_SUB_EXCLUSIVE = 1123,         // the operation needs the table opened for exclusive use
    DBF_SUB_APPEND = 1124,            // an append refused or its record not written
    DBF_SUB_READ_ONLY = 1125,         // a change to a table opened read-only
    DBF_SUB_SORT_READ = 1206,         // sort cannot read a source record
    DBF_SUB_SORT_START = 1207,        // the sort engine cannot start
    DBF_SUB_SORT_BATCH = 1209,        // the sort engine refused a batch of records
    DBF_SUB_SORT_PLACE = 1210,        // sort cannot place a record in its target
    DBF_SUB_SORT_FINISH = 1211,       // the sort engine cannot finish
};

// General codes: the kind of failure.
enum DbfGenCode : uint32_t {
    DBF_GEN_SORT = 11,         // a sort failed
    DBF_GEN_CREATE = 20,       // a file cannot be made
    DBF_GEN_OPEN = 21,         // a file cannot be opened
    DBF_GEN_READ = 23,         // a read failed
    DBF_GEN_WRITE = 24,        // a write failed
    DBF_GEN_CORRUPT = 32,      // a header, descriptors or memo block unusable
    DBF_GEN_DATA_TYPE = 33,    // wrong data type
    DBF_GEN_DATA_WIDTH = 34,   // a value or a count beyond what the field or table holds
    DBF_GEN_SHARED = 37,       // not allowed while the table is shared
    DBF_GEN_UNLOCKED = 38,     // the record is not locked
    DBF_GEN_READ_ONLY = 39,    // the table is read-only
    DBF_GEN_APPEND_LOCK = 40,  // the append lock was refused
    DBF_GEN_NO_MEMORY = 1033,  // memory refused
};

#endif
