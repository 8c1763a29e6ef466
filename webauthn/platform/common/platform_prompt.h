/*
 * The prompt that tells the user what the key wants: our own prompt program
 * (webauthn-prompt), started on demand and spoken to over a socket pair with
 * the line protocol of prompt_protocol.h. Without a display, or without the
 * program, nothing is shown and every request runs as if no one could answer.
 */
#ifndef PLATFORM_PROMPT_H
#define PLATFORM_PROMPT_H

#include <stddef.h>
#include <sys/types.h>

#include "prompt_protocol.h"

enum platform_prompt_state {
    PLATFORM_PROMPT_NOT_STARTED = 0,
    PLATFORM_PROMPT_RUNNING,
    PLATFORM_PROMPT_GONE /* cannot be started, or has ended */
};

struct platform_prompt {
    enum platform_prompt_state state;
    pid_t pid;
    int fd;
    char received[PROMPT_LINE_MAX + 1]; /* answer bytes not yet read as a line */
    size_t received_len;
};

enum platform_prompt_event {
    PLATFORM_PROMPT_NOTHING = 0, /* the time ran out */
    PLATFORM_PROMPT_CANCEL,      /* the user cancelled */
    PLATFORM_PROMPT_PIN,         /* the user typed a PIN */
    PLATFORM_PROMPT_ENDED,       /* the prompt is gone (or never ran) */
    PLATFORM_PROMPT_OTHER_READY  /* the other descriptor became readable */
};

void platform_prompt_init(struct platform_prompt *prompt);

/* Sends a command, starting the prompt program first if need be. Returns 0
   when nothing can be shown (no display, no program, or it has ended). */
int platform_prompt_show(struct platform_prompt *prompt, const struct prompt_command *command);

/* Waits up to timeout_ms for the user's next answer, or for other_fd (-1 for
   none) to become readable. A PIN is copied into pin (pin_size bytes at
   least PROMPT_PIN_MAX + 1); every other copy of it is wiped. */
enum platform_prompt_event platform_prompt_wait(struct platform_prompt *prompt, int timeout_ms,
                                                int other_fd, char *pin, size_t pin_size);

/* Tells the prompt to close, waits briefly for it to end and reaps it. */
void platform_prompt_close(struct platform_prompt *prompt);

#endif
