/*
 * A stand-in for webauthn-prompt that the tests place beside a copy of the
 * software key's library. It records what it was started with and every
 * command it receives in $WEBAUTHN_TEST_PROMPT_LOG, and answers from the
 * script in $WEBAUTHN_TEST_PROMPT_ANSWERS: items "<command prefix>=<answer>"
 * separated by ';', used in order, e.g. "pin=pin 1111;pin=pin 1234;touch=cancel".
 * A command that does not match the next item gets no answer; the answer
 * EXIT ends the stand-in on the spot, as a crash would.
 */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static FILE *open_log(void)
{
    const char *path = getenv("WEBAUTHN_TEST_PROMPT_LOG");
    FILE *log = path != NULL ? fopen(path, "a") : NULL;
    if (log != NULL)
        setvbuf(log, NULL, _IOLBF, 0);
    return log;
}

/* "fds 0 1 2": the descriptors the prompt was started with. */
static void log_descriptors(FILE *log)
{
    DIR *fds = opendir("/proc/self/fd");
    if (fds == NULL)
        return;
    const int own = dirfd(fds), log_fd = fileno(log);
    int listed[64], count = 0;
    struct dirent *entry;
    while ((entry = readdir(fds)) != NULL && count < 64) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = atoi(entry->d_name);
        if (fd != own && fd != log_fd)
            listed[count++] = fd;
    }
    closedir(fds);
    for (int i = 1; i < count; i++) /* sort */
        for (int j = i; j > 0 && listed[j - 1] > listed[j]; j--) {
            const int t = listed[j];
            listed[j] = listed[j - 1];
            listed[j - 1] = t;
        }
    fputs("fds", log);
    for (int i = 0; i < count; i++)
        fprintf(log, " %d", listed[i]);
    fputc('\n', log);
}

/* "SigBlk: ..." and "SigIgn: ...", as the kernel reports them. */
static void log_signals(FILE *log)
{
    FILE *status = fopen("/proc/self/status", "r");
    if (status == NULL)
        return;
    char line[256];
    while (fgets(line, sizeof line, status) != NULL)
        if (strncmp(line, "SigBlk:", 7) == 0 || strncmp(line, "SigIgn:", 7) == 0)
            fputs(line, log);
    fclose(status);
}

/* The next item of the script, if it answers this command. */
static const char *answer_for(const char *command, char **script)
{
    if (*script == NULL || **script == '\0')
        return NULL;
    char *item = *script;
    char *end = strchr(item, ';');
    char *equals = strchr(item, '=');
    if (equals == NULL || (end != NULL && equals > end))
        return NULL;
    const size_t prefix = (size_t)(equals - item);
    if (strncmp(command, item, prefix) != 0)
        return NULL;
    if (end != NULL)
        *end = '\0';
    *script = end != NULL ? end + 1 : item + strlen(item);
    return equals + 1;
}

int main(void)
{
    FILE *log = open_log();
    if (log == NULL)
        return 1;
    log_descriptors(log);
    log_signals(log);
    const char *given = getenv("WEBAUTHN_TEST_PROMPT_ANSWERS");
    char *copy = strdup(given != NULL ? given : ""), *script = copy;

    char line[256];
    while (fgets(line, sizeof line, stdin) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        fprintf(log, "< %s\n", line);
        if (strcmp(line, "close") == 0)
            break;
        const char *answer = answer_for(line, &script);
        if (answer != NULL && strcmp(answer, "EXIT") == 0)
            _exit(0); /* as if the prompt crashed */
        if (answer != NULL) {
            printf("%s\n", answer);
            fflush(stdout);
        }
    }
    fputs("closed\n", log);
    fclose(log);
    free(copy);
    return 0;
}
