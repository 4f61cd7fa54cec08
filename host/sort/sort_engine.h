/*
 * The host's sort engine, as the sort call of a driver uses it (the zrtSort* services of
 * driver/host_services.h), and the few controls programs and tests have over it.
 *
 * The engine takes batches of raw records, sorts each batch by its keys (stable: records with
 * equal keys keep their order of arrival), spills sorted runs to unnamed temporary files when
 * more than one batch is needed, and merges them k-way for the output pass. Its memory is the
 * sort-memory setting (ZRT_SET_SORTMEMORY, KiB) plus fixed-size merge buffers, whatever the
 * number of records.
 */
#ifndef ZEPHDBF_HOST_SORT_SORT_ENGINE_H
#define ZEPHDBF_HOST_SORT_SORT_ENGINE_H

#include "driver/host_services.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the engine was asked to do, reported to an observer as it happens. */
enum {
    ZRT_SORT_EV_INIT = 1,   /* uiCount: record count hint, uiLen: record length */
    ZRT_SORT_EV_KEY = 2,    /* uiKey, uiOffset, uiLen, uiFlags */
    ZRT_SORT_EV_START = 3,  /* uiCapacity of the new batch */
    ZRT_SORT_EV_TAKE = 4,   /* uiCount records handed over */
    ZRT_SORT_EV_OUTPUT = 5, /* uiCount records to deliver */
    ZRT_SORT_EV_END = 6
};

typedef struct ZRTSORTEVENT {
    uint32_t uiEvent;
    uint32_t uiKey;
    uint32_t uiOffset;
    uint32_t uiLen;
    uint32_t uiFlags;
    uint32_t uiCount;
    uint32_t uiCapacity;
} ZRTSORTEVENT;

typedef void (*ZRTSORTOBSERVER)(void* lpCargo, const ZRTSORTEVENT* lpEvent);

/* Sets (null: removes) the observer that every engine of the process reports to. */
void zrtSortSetObserver(ZRTSORTOBSERVER lpfnObserver, void* lpCargo);

/* Caps the number of records of a batch (0: only the memory setting decides). */
void zrtSortSetCapacityLimit(uint32_t uiCapacity);

/* What the last ended engine did: for tests and benchmarks. */
typedef struct ZRTSORTSTATS {
    uint64_t ulRecords;      /* records handed over */
    uint32_t uiBatches;      /* batches taken */
    uint32_t uiRuns;         /* sorted runs written to temporary files */
    uint32_t uiMergePasses;  /* merge passes that wrote a temporary file */
    uint64_t ulSpilledBytes; /* bytes written to temporary files */
} ZRTSORTSTATS;

void zrtSortLastStats(ZRTSORTSTATS* lpStats);

#ifdef __cplusplus
}
#endif

#endif
