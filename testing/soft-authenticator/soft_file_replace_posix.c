/* The credential and PIN files are replaced in one step: a new file with
   owner-only permissions, flushed to disk, renamed over the old one. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "soft_store.h"

enum soft_store_result soft_file_replace(const char *path, int (*write)(FILE *, const void *),
                                         const void *what)
{
    const size_t size = strlen(path) + sizeof ".XXXXXX";
    char *temporary = malloc(size);
    if (temporary == NULL)
        return SOFT_STORE_BROKEN;
    snprintf(temporary, size, "%s.XXXXXX", path);

    enum soft_store_result result = SOFT_STORE_BROKEN;
    const int fd = mkstemp(temporary); /* created with mode 0600 */
    FILE *file = fd >= 0 ? fdopen(fd, "w") : NULL;
    if (file != NULL) {
        const int written = write(file, what) && fflush(file) == 0 &&
                            fsync(fileno(file)) == 0 && !ferror(file);
        if (fclose(file) == 0 && written && rename(temporary, path) == 0)
            result = SOFT_STORE_OK;
    } else if (fd >= 0) {
        close(fd);
    }
    if (result != SOFT_STORE_OK && fd >= 0)
        unlink(temporary);
    free(temporary);
    return result;
}
