/* What the prompt says for each command of the library. */
#ifndef PROMPT_TEXTS_H
#define PROMPT_TEXTS_H

#include <stddef.h>

#include "prompt_protocol.h"

struct prompt_texts {
    char heading[96];
    char detail[160];
    const char *button; /* "Cancel", or "Close" once the request has ended */
    int asks_pin;
};

/* 0 for a command that shows nothing (close, unknown). */
int prompt_texts_for(const struct prompt_command *command, struct prompt_texts *texts);

#endif
