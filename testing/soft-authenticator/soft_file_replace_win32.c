/* The credential and PIN files are replaced in one step: a new file beside
   the old one, flushed to disk, moved over it (Windows' rename refuses an
   existing target). The file inherits the directory's access rights, which
   for a test's temporary directory are the user's own. */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <windows.h>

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
    const int fd =
        _mktemp(temporary) != NULL
            ? _open(temporary, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE)
            : -1;
    FILE *file = fd >= 0 ? _fdopen(fd, "wb") : NULL;
    if (fd >= 0 && file == NULL)
        _close(fd);
    if (file != NULL) {
        const int written =
            write(file, what) && fflush(file) == 0 && _commit(_fileno(file)) == 0 && !ferror(file);
        if (fclose(file) == 0 && written &&
            MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            result = SOFT_STORE_OK;
        if (result != SOFT_STORE_OK)
            remove(temporary);
    }
    free(temporary);
    return result;
}
