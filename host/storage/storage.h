/*
 * What the host's structured storage offers beyond the functions the driver calls
 * (driver/host_services.h): sub-storages, extra references, stream sizes and the listing of
 * a storage's elements, for the host's object services, tools and tests.
 *
 * Storages and streams are reference counted: every function that hands one out gives one
 * reference, IStorage_Release / IStream_Release drop one, the last release frees it. A
 * storage or stream keeps its document alive. Only the root commits to the file
 * (IStorage_Commit on a sub-storage and IStream_Commit succeed without effect: in a
 * transacted root their changes are already part of the root's transaction). Releasing the
 * root's last reference without a commit drops every change since open.
 */
#ifndef ZEPHDBF_HOST_STORAGE_STORAGE_H
#define ZEPHDBF_HOST_STORAGE_STORAGE_H

#include "driver/host_services.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { STGM_READ = 0x0, STGM_WRITE = 0x1, STGM_SHARE_DENY_WRITE = 0x20 };
enum { STGTY_STORAGE = 1, STGTY_STREAM = 2 };

/*
 * A new sub-storage. With STGM_CREATE an existing element of that name (storage or stream)
 * is replaced; without it an existing name fails. Fails on a storage opened for reading.
 */
int32_t IStorage_CreateStorage(HostStorage* lpStg, const char16_t* lpwszName, uint32_t uiMode,
                               HostStorage** lplpStorage);
uint32_t IStorage_AddRef(HostStorage* lpStg);
uint32_t IStream_AddRef(HostStream* lpStm);
/* The stream's size in bytes. */
int32_t IStream_Size(HostStream* lpStm, uint64_t* lpulSize);
/* Sets the stream's size (new bytes are zero). */
int32_t IStream_SetSize(HostStream* lpStm, uint64_t ulSize);

/*
 * Calls lpfnVisit once for each element of the storage, in the format's name order: the
 * element's name, its type (STGTY_STORAGE or STGTY_STREAM) and, for a stream, its size.
 */
typedef void (*STGVISIT)(void* lpCargo, const char16_t* lpwszName, uint32_t uiType,
                         uint64_t ulSize);
int32_t IStorage_EnumElements(HostStorage* lpStg, STGVISIT lpfnVisit, void* lpCargo);

#ifdef __cplusplus
}
#endif

#endif
