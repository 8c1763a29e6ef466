/*
 * Finds the prompt executable as a heap string the caller frees. It tries the file webauthn-prompt
 * in the directory of the given absolute library path first, then WEBAUTHN_PROMPT_INSTALLED. Each
 * candidate must be absolute and pass access(X_OK).
 */
#include "platform_prompt_location.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char program_name[] = "webauthn-prompt";

static int is_executable_file(const char *path)
{
    /* Relative paths are refused, so nothing depends on the working directory. */
    return path != NULL && path[0] == '/' && access(path, X_OK) == 0;
}

const char *platform_prompt_installed_program(void)
{
    return WEBAUTHN_PROMPT_INSTALLED;
}

char *platform_prompt_program(const char *library_path)
{
    if (library_path != NULL && library_path[0] == '/') {
        const char *slash = strrchr(library_path, '/');
        /* dir_len keeps the last slash: "/usr/lib/x.so" gives 9 bytes, "/usr/lib/". sizeof
           program_name then copies the name with its NUL. If this malloc fails, NULL is returned
           without trying the installed program. */
        const size_t dir_len = (size_t)(slash - library_path) + 1;
        char *beside = malloc(dir_len + sizeof program_name);
        if (beside == NULL)
            return NULL;
        memcpy(beside, library_path, dir_len);
        memcpy(beside + dir_len, program_name, sizeof program_name);
        if (is_executable_file(beside))
            return beside;
        free(beside);
    }
    if (is_executable_file(platform_prompt_installed_program()))
        return strdup(platform_prompt_installed_program());
    return NULL;
}
