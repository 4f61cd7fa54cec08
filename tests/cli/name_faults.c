// Loaded into zdbf by the tests (LD_PRELOAD) to fail or kill it at one chosen change of a
// file's name. ZDBF_NAME_FAULT=fail:N makes the Nth unlink, link or rename of a name in the
// working folder (a relative path) fail with EIO; kill:N kills the process just before it.
// ZDBF_NO_LINKS=1 refuses every link as a file system without links does.
// Names elsewhere, such as the sort's spill files under TMPDIR, are not counted.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static unsigned calls;

// Whether this call is the one the test aims at; kills the process when so asked.
static int aimedAt(const char* path) {
    const char* fault = getenv("ZDBF_NAME_FAULT");
    if (fault == NULL || path[0] == '/') return 0;
    const char* colon = strchr(fault, ':');
    if (colon == NULL || strtoul(colon + 1, NULL, 10) != ++calls) return 0;
    if (strncmp(fault, "kill", 4) == 0) raise(SIGKILL);
    return 1;
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int unlink(const char* path) {
    if (aimedAt(path)) return errno = EIO, -1;
    return REAL(unlink)(path);
}

int link(const char* from, const char* to) {
    if (getenv("ZDBF_NO_LINKS") != NULL) return errno = EPERM, -1;
    if (aimedAt(to)) return errno = EIO, -1;
    return REAL(link)(from, to);
}

int rename(const char* from, const char* to) {
    if (aimedAt(to)) return errno = EIO, -1;
    return REAL(rename)(from, to);
}
