/*
 * Runs the separate prompt program as a child process and talks to it over a Unix socket pair, one
 * command or answer per line. platform_prompt_init must run first. platform_prompt_show starts the
 * child on its first call, then formats and sends a command. platform_prompt_wait collects answer
 * bytes in the struct's received buffer, splits them into lines and returns the first cancel or
 * PIN. The state field only moves from NOT_STARTED to RUNNING to GONE, so a prompt that failed to
 * start or has ended is never started again. platform_prompt_close sends close, and end then shuts
 * the socket, reaps or kills the child and wipes any buffered answer bytes.
 */
#define _GNU_SOURCE /* posix_spawn_file_actions_addclosefrom_np, explicit_bzero */
#include "platform_prompt.h"
#include "platform_prompt_location.h"

#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Passed to posix_spawn, so the child gets the host's environment. */
extern char **environ;

/* Becomes the child's argv[0], whichever path the program was found at. */
static const char program_name[] = "webauthn-prompt";

/* How long a prompt told to close may take before it is killed. */
enum { CLOSE_GRACE_MS = 3000, REAP_POLL_MS = 50 };

/* The monotonic clock keeps deadlines from moving when the wall clock is changed; for example, 5 s
   plus 250000000 ns gives 5250. */
static long long now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* A variable that is set but empty counts as absent. */
static int display_available(void)
{
    const char *x11 = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
    return (x11 != NULL && x11[0] != '\0') || (wayland != NULL && wayland[0] != '\0');
}

/* The file this library was loaded from, as the dynamic loader names it. */
static const char *library_path(void)
{
    /* The address of a static object inside this library makes dladdr name the shared object
       holding this code, not the host program; on failure NULL sends platform_prompt_program
       straight to the installed program. */
    static const char anchor = 0;
    Dl_info info;
    if (dladdr(&anchor, &info) == 0)
        return NULL;
    return info.dli_fname;
}

/* Must run before any other call on the struct; NOT_STARTED lets the first show start the child,
   and -1 marks no child and no socket. */
void platform_prompt_init(struct platform_prompt *prompt)
{
    memset(prompt, 0, sizeof *prompt);
    prompt->state = PLATFORM_PROMPT_NOT_STARTED;
    prompt->pid = -1;
    prompt->fd = -1;
}

/* The prompt gets the socket as standard input and output, the host's
   standard error, no other descriptor, default signal handling and an
   empty signal mask, whatever the host program has set up for itself. */
static int spawn(const char *program, int channel, pid_t *pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    /* The socket is duplicated onto descriptors 0 and 1, then every descriptor above 2 is closed,
       including the parent's own end; the first failing step skips the rest and rc carries its
       error. */
    int rc = posix_spawn_file_actions_adddup2(&actions, channel, STDIN_FILENO);
    if (rc == 0)
        rc = posix_spawn_file_actions_adddup2(&actions, channel, STDOUT_FILENO);
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (rc == 0)
        rc = posix_spawnattr_setsigmask(&attributes, &none);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(&attributes, &all);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc == 0) {
        char *argv[] = {(char *)program_name, NULL};
        /* program is used as the path itself, with no PATH search. */
        rc = posix_spawn(pid, program, &actions, &attributes, argv, environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? 0 : -1;
}

/* The state is set to GONE first, so every early return leaves a prompt that is not tried again;
   show looks at the state, not the return value. */
static int start(struct platform_prompt *prompt)
{
    prompt->state = PLATFORM_PROMPT_GONE;
    if (!display_available())
        return 0;
    char *program = platform_prompt_program(library_path());
    if (program == NULL)
        return 0;
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        free(program);
        return 0;
    }
    const int spawned = spawn(program, channel[1], &prompt->pid) == 0;
    free(program);
    /* Closing the parent's copy of the child's end means that reading channel[0] sees end of file
       once the child exits, which reap and receive rely on. */
    close(channel[1]);
    if (!spawned) {
        close(channel[0]);
        return 0;
    }
    prompt->fd = channel[0];
    prompt->state = PLATFORM_PROMPT_RUNNING;
    return 1;
}

static void forget_received(struct platform_prompt *prompt)
{
    /* The whole buffer is wiped, not only the used part, since it may hold a PIN. */
    explicit_bzero(prompt->received, sizeof prompt->received);
    prompt->received_len = 0;
}

/* Waits for the prompt to end (its socket closes when it exits); a prompt
   that does not end in time is killed. Only our own child is waited for. */
static void reap(struct platform_prompt *prompt)
{
    /* Each pass checks waitpid without blocking and treats any error other than EINTR, such as
       ECHILD, as exited. Between checks it reads and discards what the child still sends, wiping
       it because it may contain a PIN. */
    const long long give_up = now_ms() + CLOSE_GRACE_MS;
    int exited = 0;
    while (!exited && now_ms() < give_up) {
        const pid_t waited = waitpid(prompt->pid, NULL, WNOHANG);
        exited = waited == prompt->pid || (waited < 0 && errno != EINTR);
        if (!exited) {
            struct pollfd channel = {prompt->fd, POLLIN, 0};
            char discard[64];
            if (poll(&channel, 1, REAP_POLL_MS) > 0 &&
                recv(prompt->fd, discard, sizeof discard, MSG_DONTWAIT) > 0)
                explicit_bzero(discard, sizeof discard);
        }
    }
    if (!exited) {
        /* After the grace period the child is killed, and the blocking waitpid is retried only on
           EINTR, so the child is collected before return. */
        kill(prompt->pid, SIGKILL);
        while (waitpid(prompt->pid, NULL, 0) < 0 && errno == EINTR)
            ;
    }
}

/* Shutting the write side gives the child end of file on its input, which also ends the prompt.
   The child is then reaped before the socket is closed. The function may be called in any state
   and always leaves GONE with an empty buffer. */
static void end(struct platform_prompt *prompt)
{
    if (prompt->state == PLATFORM_PROMPT_RUNNING) {
        shutdown(prompt->fd, SHUT_WR);
        reap(prompt);
        close(prompt->fd);
    }
    prompt->fd = -1;
    prompt->pid = -1;
    prompt->state = PLATFORM_PROMPT_GONE;
    forget_received(prompt);
}

/* MSG_NOSIGNAL: a prompt that has gone away never raises SIGPIPE in the host. */
static int send_line(int fd, const char *line)
{
    /* Partial sends resume where they stopped and EINTR retries; an error or a zero-byte send
       returns 0. */
    size_t length = strlen(line), sent = 0;
    while (sent < length) {
        const ssize_t n = send(fd, line + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        sent += (size_t)n;
    }
    return 1;
}

int platform_prompt_show(struct platform_prompt *prompt, const struct prompt_command *command)
{
    /* Only the first call starts the child; once the state is GONE, every call returns 0. */
    if (prompt->state == PLATFORM_PROMPT_NOT_STARTED)
        start(prompt);
    if (prompt->state != PLATFORM_PROMPT_RUNNING)
        return 0;
    /* This holds PROMPT_LINE_MAX characters, the line feed and the NUL: 128 + 1 + 1 = 130. The
       format call gets one byte less, so the strcat always fits. */
    char line[PROMPT_LINE_MAX + 2];
    if (!prompt_command_format(command, line, sizeof line - 1))
        return 0;
    strcat(line, "\n");
    /* A failed send means the child has gone; end reaps it. */
    if (!send_line(prompt->fd, line)) {
        end(prompt);
        return 0;
    }
    return 1;
}

/* The next complete answer in the buffer; NOTHING when there is none. Lines
   that are not answers are skipped. */
static enum platform_prompt_event take_answer(struct platform_prompt *prompt, char *pin,
                                              size_t pin_size)
{
    /* Each pass ends the first line in place, parses it and shifts the rest to the front of the
       buffer. Unknown lines, and PIN answers when pin is NULL or too small, are dropped and the
       loop goes on. For example, "x\ncancel\n" (9 bytes) uses 2 bytes for nothing, then 7 bytes,
       and returns CANCEL with received_len 0. */
    for (;;) {
        char *newline = memchr(prompt->received, '\n', prompt->received_len);
        if (newline == NULL)
            return PLATFORM_PROMPT_NOTHING;
        *newline = '\0';
        const char *typed = NULL;
        const enum prompt_answer_kind kind = prompt_answer_parse(prompt->received, &typed);
        enum platform_prompt_event event = PLATFORM_PROMPT_NOTHING;
        if (kind == PROMPT_ANSWER_CANCEL)
            event = PLATFORM_PROMPT_CANCEL;
        else if (kind == PROMPT_ANSWER_PIN && pin != NULL && strlen(typed) < pin_size) {
            memcpy(pin, typed, strlen(typed) + 1);
            event = PLATFORM_PROMPT_PIN;
        }
        const size_t used = (size_t)(newline - prompt->received) + 1;
        memmove(prompt->received, prompt->received + used, prompt->received_len - used);
        prompt->received_len -= used;
        /* After the shift, the bytes past received_len are wiped, so no copy of a consumed PIN
           stays behind. */
        explicit_bzero(prompt->received + prompt->received_len,
                       sizeof prompt->received - prompt->received_len);
        if (event != PLATFORM_PROMPT_NOTHING)
            return event;
    }
}

/* Reads what the prompt sent; 0 when it has gone (end of file or error). */
static int receive(struct platform_prompt *prompt)
{
    /* take_answer runs before every receive, so a full buffer has no line feed in it and holds a
       line longer than any answer; it is thrown away so reading can go on. */
    if (prompt->received_len == PROMPT_LINE_MAX) /* a line too long to be an answer */
        forget_received(prompt);
    const ssize_t n = recv(prompt->fd, prompt->received + prompt->received_len,
                           PROMPT_LINE_MAX - prompt->received_len, MSG_DONTWAIT);
    if (n > 0) {
        prompt->received_len += (size_t)n;
        return 1;
    }
    /* End of file (n == 0) or a real error gives 0; a passing condition gives 1, so the caller
       polls again. */
    return n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK);
}

enum platform_prompt_event platform_prompt_wait(struct platform_prompt *prompt, int timeout_ms,
                                                int other_fd, char *pin, size_t pin_size)
{
    /* A negative timeout counts as 0, which means one check without waiting. */
    const long long deadline = now_ms() + (timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        const int running = prompt->state == PLATFORM_PROMPT_RUNNING;
        if (running) {
            const enum platform_prompt_event event = take_answer(prompt, pin, pin_size);
            if (event != PLATFORM_PROMPT_NOTHING)
                return event;
        } else if (other_fd < 0) {
            /* With no prompt and no other descriptor there is nothing left to wait for. */
            return PLATFORM_PROMPT_ENDED;
        }
        struct pollfd fds[2];
        nfds_t count = 0;
        if (running)
            fds[count++] = (struct pollfd){prompt->fd, POLLIN, 0};
        if (other_fd >= 0)
            fds[count++] = (struct pollfd){other_fd, POLLIN, 0};
        const long long left = deadline - now_ms();
        /* The poll timeout is capped at 60000 ms so that it fits an int; longer waits take several
           passes. */
        const int ready = poll(fds, count, left <= 0 ? 0 : left > 60000 ? 60000 : (int)left);
        if (ready < 0 && errno != EINTR)
            return PLATFORM_PROMPT_ENDED;
        /* A poll that times out before the deadline has passed (the 60 s cap) just loops again. */
        if (ready == 0 && now_ms() >= deadline)
            return PLATFORM_PROMPT_NOTHING;
        if (ready <= 0)
            continue;
        /* The user's answer goes first: the loop comes back to the other
           descriptor, which stays readable until its owner drains it. */
        if (running && fds[0].revents != 0) {
            if (!receive(prompt)) {
                end(prompt);
                return PLATFORM_PROMPT_ENDED;
            }
            continue;
        }
        /* other_fd is always the last entry: fds[1] while the prompt runs, otherwise fds[0]. */
        if (other_fd >= 0 && fds[count - 1].revents != 0)
            return PLATFORM_PROMPT_OTHER_READY;
    }
}

void platform_prompt_close(struct platform_prompt *prompt)
{
    if (prompt->state == PLATFORM_PROMPT_RUNNING) {
        /* "close", its line feed and the NUL fit in 16 bytes. The send result is ignored because
           end runs either way, and end of input also ends the prompt. */
        const struct prompt_command close_command = {PROMPT_COMMAND_CLOSE, -1, 0};
        char line[16];
        if (prompt_command_format(&close_command, line, sizeof line - 1)) {
            strcat(line, "\n");
            send_line(prompt->fd, line);
        }
    }
    end(prompt);
}
