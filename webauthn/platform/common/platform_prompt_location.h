/*
 * Where the platform library finds its prompt program: beside itself, else
 * in the installed package's own directory; never through PATH or the
 * working directory.
 */
#ifndef PLATFORM_PROMPT_LOCATION_H
#define PLATFORM_PROMPT_LOCATION_H

/* The prompt program that a library at library_path starts: the file
   webauthn-prompt beside it, else the installed one. NULL when the library's
   path is not absolute and no installed program exists. Caller frees. */
char *platform_prompt_program(const char *library_path);

/* The installed prompt program: webauthn-prompt in the directory into which
   the package installs the program and this library. */
const char *platform_prompt_installed_program(void);

#endif
