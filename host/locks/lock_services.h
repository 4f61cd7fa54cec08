/*
 * What the host's lock services offer beyond the six services the driver calls
 * (driver/host_services.h): the tie to the file service and a call count for tests.
 *
 * The services place the locks through the platform (host/platform/platform.h) in the lock
 * style the handle was opened in (ZRT_SET_LOCKSTYLE): open-file-description locks by default,
 * or classic POSIX locks (host/locks/process_locks.cpp). Either way a lock belongs to the
 * handle, not to the process, so two handles of one process exclude each other as two
 * processes do, and closing one handle drops only its own locks. Every byte lies at
 * ulLockBase + k (64-bit offsets):
 *   header / append lock   the byte at ulLockBase
 *   record n               the byte at ulLockBase + n
 *   file lock              ulLockBase + 1 .. ulLockBase + 0xFFFFFFFF
 * A request is retried with a short back-off until the lock-timeout setting (milliseconds,
 * ZRT_SET_LOCKTIMEOUT) runs out; 0 means one try. A refused lock leaves its reason as the file
 * service's last error (EAGAIN: held by another; EBADF: the handle is not open).
 */
#ifndef ZEPHDBF_HOST_LOCKS_LOCK_SERVICES_H
#define ZEPHDBF_HOST_LOCKS_LOCK_SERVICES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Forgets what the lock services know of the handle's record and file locks. The file service
 * calls it when it closes the handle: the locks end with the open file description, and a
 * later handle of the same number starts clean.
 */
void zrtLockHandleClosed(int32_t h);

/* The number of calls of the six lock services in this process (for tests). */
uint64_t zrtLockServiceCalls(void);

#ifdef __cplusplus
}
#endif

#endif
