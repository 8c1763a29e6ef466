/*
 * Turns a parsed prompt command into the heading, detail text, button label and PIN flag that the
 * window shows. It returns 0 for kinds without texts, and the window then leaves its display as it
 * is.
 */
#include "prompt_texts.h"

#include <stdio.h>
#include <string.h>

/* Builds the PIN detail line: wrong with 3 attempts gives "Wrong PIN. 3 attempts left.", a count
   of 1 uses the singular, and a negative count gives only "Wrong PIN. " or an empty text. */
static void attempts_left(const struct prompt_command *command, char *detail, size_t size)
{
    const char *wrong = command->wrong ? "Wrong PIN. " : "";
    if (command->attempts_left < 0)
        snprintf(detail, size, "%s", wrong);
    else if (command->attempts_left == 1)
        snprintf(detail, size, "%s1 attempt left.", wrong);
    else
        snprintf(detail, size, "%s%d attempts left.", wrong, command->attempts_left);
}

int prompt_texts_for(const struct prompt_command *command, struct prompt_texts *texts)
{
    /* Clears asks_pin and both buffers, so every kind that does not set the flag shows no PIN
       field. */
    memset(texts, 0, sizeof *texts);
    texts->button = "Cancel";
    const char *heading = NULL, *detail = "";
    switch (command->kind) {
    case PROMPT_COMMAND_TOUCH:
        heading = "Touch your security key";
        detail = "Touch the button or the sensor of the key to continue.";
        break;
    case PROMPT_COMMAND_INSERT:
        heading = "Insert your security key";
        detail = "Plug the key into a USB port of this computer.";
        break;
    case PROMPT_COMMAND_PIN:
        heading = "Enter the PIN of your security key";
        texts->asks_pin = 1;
        break;
    case PROMPT_COMMAND_PIN_AUTH_BLOCKED:
        heading = "Too many wrong PINs";
        detail = "Unplug the security key, plug it in again and retry.";
        texts->button = "Close";
        break;
    case PROMPT_COMMAND_PIN_BLOCKED:
        heading = "The security key is locked";
        detail = "Its PIN was entered wrongly too often. The key has to be reset before it can "
                 "be used again.";
        texts->button = "Close";
        break;
    /* Close and unknown kinds fill nothing and report 0; texts stays zeroed except for the button. */
    default:
        return 0;
    }
    /* snprintf cuts texts longer than the fixed buffers, at 95 heading and 159 detail bytes,
       rather than overrunning them. */
    snprintf(texts->heading, sizeof texts->heading, "%s", heading);
    /* For the PIN kind, the detail comes only from the attempt count; the detail variable stays
       unused. */
    if (texts->asks_pin)
        attempts_left(command, texts->detail, sizeof texts->detail);
    else
        snprintf(texts->detail, sizeof texts->detail, "%s", detail);
    return 1;
}
