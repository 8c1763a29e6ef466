/*
 * The line protocol between the platform library and its prompt program.
 * The library writes commands to the prompt's standard input, one a line:
 *   touch                 "Touch your security key"
 *   insert                "Insert your security key"
 *   pin <left> <wrong>    ask for the PIN; <left> attempts left (-1 unknown),
 *                         <wrong> 1 when the last PIN was wrong
 *   error pin-auth-blocked | error pin-blocked
 *                         say why the request ended, until the user closes it
 *   close                 end the prompt (so does the end of its input)
 * The prompt answers on its standard output:
 *   cancel                the user pressed Cancel (or Close) or closed the window
 *   pin <text>            the PIN the user typed (never longer than PROMPT_PIN_MAX bytes)
 */
#ifndef PROMPT_PROTOCOL_H
#define PROMPT_PROTOCOL_H

#include <stddef.h>

/* The longest line either side sends, without its line feed. */
#define PROMPT_LINE_MAX 128
/* A FIDO2 PIN is at most 63 bytes of UTF-8. */
#define PROMPT_PIN_MAX 63

enum prompt_command_kind {
    PROMPT_COMMAND_UNKNOWN = 0,
    PROMPT_COMMAND_TOUCH,
    PROMPT_COMMAND_INSERT,
    PROMPT_COMMAND_PIN,
    PROMPT_COMMAND_PIN_AUTH_BLOCKED,
    PROMPT_COMMAND_PIN_BLOCKED,
    PROMPT_COMMAND_CLOSE
};

struct prompt_command {
    enum prompt_command_kind kind;
    int attempts_left; /* PIN only; -1 when the key does not tell */
    int wrong;         /* PIN only */
};

/* The command as one line without line feed; 0 when it does not fit. */
int prompt_command_format(const struct prompt_command *command, char *line, size_t size);
/* PROMPT_COMMAND_UNKNOWN for anything that is not a well-formed command. */
struct prompt_command prompt_command_parse(const char *line);

enum prompt_answer_kind { PROMPT_ANSWER_UNKNOWN = 0, PROMPT_ANSWER_CANCEL, PROMPT_ANSWER_PIN };

/* For a PIN answer *pin points at the PIN inside line. */
enum prompt_answer_kind prompt_answer_parse(const char *line, const char **pin);

#endif
