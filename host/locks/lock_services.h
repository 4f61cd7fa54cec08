/*
 * What the host's lock services offer beyond the six services the driver calls
 * (driver/host_services.h): the tie to the file service and a call count for tests.
 *
 * The services place open-file-description locks (F_OFD_SETLK): they belong to the open file
 * description behind a host file handle, not to the process, so two handles of one process
 * exclude each other as two processes do, and closing another descriptor of the same file
 * drops nothing. Every byte lies at ulLockBase + k (64-bit offsets):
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
