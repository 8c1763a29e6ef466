/*
 * Formats and parses the lines of the prompt protocol. The fixed commands come from one table,
 * used in both directions. A PIN command carries two numbers, and an answer is either cancel or
 * pin followed by its text. Parsing accepts only exact forms and reports anything else as unknown.
 */
#include "prompt_protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const struct {
    enum prompt_command_kind kind;
    const char *word;
} fixed_commands[] = {
    {PROMPT_COMMAND_TOUCH, "touch"},
    {PROMPT_COMMAND_INSERT, "insert"},
    {PROMPT_COMMAND_PIN_AUTH_BLOCKED, "error pin-auth-blocked"},
    {PROMPT_COMMAND_PIN_BLOCKED, "error pin-blocked"},
    {PROMPT_COMMAND_CLOSE, "close"},
};
/* The count follows the table, so adding an entry needs no other change. */
enum { FIXED_COMMAND_COUNT = sizeof fixed_commands / sizeof fixed_commands[0] };

int prompt_command_format(const struct prompt_command *command, char *line, size_t size)
{
    /* This stays -1 for a kind the table lacks, such as UNKNOWN, so the function returns 0. */
    int written = -1;
    if (command->kind == PROMPT_COMMAND_PIN) {
        /* A negative count becomes -1 and any nonzero wrong becomes 1; for example, attempts 3
           with wrong 5 formats as "pin 3 1". */
        written = snprintf(line, size, "pin %d %d", command->attempts_left < 0 ? -1 : command->attempts_left,
                           command->wrong ? 1 : 0);
    } else {
        for (size_t i = 0; i < FIXED_COMMAND_COUNT; i++)
            if (fixed_commands[i].kind == command->kind)
                written = snprintf(line, size, "%s", fixed_commands[i].word);
    }
    /* snprintf counts characters without the NUL, so a count equal to size or more means the line
       was cut short. */
    return written >= 0 && (size_t)written < size;
}

/* "pin <left> <wrong>": left from -1 up, wrong 0 or 1, nothing else on the line. */
static struct prompt_command parse_pin(const char *arguments)
{
    struct prompt_command command = {PROMPT_COMMAND_UNKNOWN, -1, 0};
    char *end = NULL;
    const long left = strtol(arguments, &end, 10);
    /* strtol skips leading spaces and accepts a sign, so " 3" or "+3" also pass; the number must
       lie between -1 and 1000 and be followed by exactly one space. */
    if (end == arguments || *end != ' ' || left < -1 || left > 1000)
        return command;
    const char *wrong = end + 1;
    if ((wrong[0] != '0' && wrong[0] != '1') || wrong[1] != '\0')
        return command;
    command.kind = PROMPT_COMMAND_PIN;
    command.attempts_left = (int)left;
    command.wrong = wrong[0] == '1';
    return command;
}

struct prompt_command prompt_command_parse(const char *line)
{
    struct prompt_command command = {PROMPT_COMMAND_UNKNOWN, -1, 0};
    /* A "pin " prefix goes to parse_pin; any other line must equal a table word exactly. */
    if (strncmp(line, "pin ", 4) == 0)
        return parse_pin(line + 4);
    for (size_t i = 0; i < FIXED_COMMAND_COUNT; i++)
        if (strcmp(line, fixed_commands[i].word) == 0)
            command.kind = fixed_commands[i].kind;
    return command;
}

enum prompt_answer_kind prompt_answer_parse(const char *line, const char **pin)
{
    *pin = NULL;
    if (strcmp(line, "cancel") == 0)
        return PROMPT_ANSWER_CANCEL;
    if (strncmp(line, "pin ", 4) == 0) {
        const size_t length = strlen(line + 4);
        /* The PIN text must be 1 to 63 bytes; *pin points into line, so it is valid only while
           line is. */
        if (length == 0 || length > PROMPT_PIN_MAX)
            return PROMPT_ANSWER_UNKNOWN;
        *pin = line + 4;
        return PROMPT_ANSWER_PIN;
    }
    return PROMPT_ANSWER_UNKNOWN;
}
