/*
 * webauthn-prompt: the small window that the platform WebAuthn library shows
 * while it talks to a security key ("Touch your security key", the PIN, ...).
 * The library starts it and drives it over standard input and output with
 * the line protocol of prompt_protocol.h; the program never touches the key.
 */
#define _GNU_SOURCE /* explicit_bzero */
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "prompt_protocol.h"
#include "prompt_texts.h"

/* The CTAP minimum; shorter PINs are never right. */
enum { PIN_MIN_CHARACTERS = 4 };

static const char window_title[] = "Security key";
/* Mirrors the texts shown, so that tools that look at the window from
   outside (the tests among them) read what the user reads, once the user
   can read it. */
static const char text_property[] = "_WEBAUTHN_PROMPT_TEXT";

/* State of the one window, passed to every signal handler as its user data. */
struct prompt {
    GtkWidget *window;
    GtkWidget *heading;
    GtkWidget *detail;
    GtkWidget *entry;
    GtkWidget *cancel;
    GtkWidget *ok;
    /* Written only through send_answer; the descriptor comes from take_channel. */
    int answers; /* where answers go: the library's end of the socket */
    struct prompt_texts shown; /* published once the window shows them */
    /* Set by show_command and cleared by publish_texts, so the property is written once for each
       change. */
    int publish_pending;
    /* Bytes read from the command channel that do not yet end in a newline; received_len counts
       them and stays within PROMPT_LINE_MAX. */
    char received[PROMPT_LINE_MAX + 1];
    size_t received_len;
};

/* Loops over short writes until the whole line is out. It returns 0 on a write error or a write of
   nothing, which is how a closed channel shows up because SIGPIPE is ignored. */
static int send_answer(struct prompt *prompt, const char *line)
{
    size_t length = strlen(line), sent = 0;
    while (sent < length) {
        const ssize_t n = write(prompt->answers, line + sent, length - sent);
        if (n <= 0)
            return 0;
        sent += (size_t)n;
    }
    return 1;
}

/* The answer goes out before quitting; a failed send is not checked because the program ends
   either way. */
static void cancel_and_quit(struct prompt *prompt)
{
    send_answer(prompt, "cancel\n");
    gtk_widget_hide(prompt->window);
    gtk_main_quit();
}

/* Runs after the window has been laid out, resized and drawn for new texts:
   whoever reads the property then finds the window as the user sees it. */
static void publish_texts(GdkFrameClock *clock, gpointer data)
{
    (void)clock;
    struct prompt *prompt = data;
    /* after-paint fires on every frame, so the flag limits the work to the first frame after new
       texts. */
    if (!prompt->publish_pending)
        return;
    prompt->publish_pending = 0;
    /* Holds heading, newline and detail: at most 95 + 1 + 159 bytes plus the terminator, which
       fits in 96 + 160 + 1. */
    char mirrored[sizeof prompt->shown.heading + sizeof prompt->shown.detail + 1];
    const int length = snprintf(mirrored, sizeof mirrored, "%s\n%s", prompt->shown.heading,
                                prompt->shown.detail);
    GdkWindow *window = gtk_widget_get_window(prompt->window);
    /* Nothing is written before the window has a GdkWindow, or for an empty text. */
    if (window != NULL && length > 0)
        gdk_property_change(window, gdk_atom_intern_static_string(text_property),
                            gdk_atom_intern_static_string("UTF8_STRING"), 8,
                            GDK_PROP_MODE_REPLACE, (const guchar *)mirrored, length);
}

/* OK is enabled only while the field is enabled and holds at least PIN_MIN_CHARACTERS UTF-8
   characters: "123" leaves it disabled and "1234" enables it. */
static void pin_field_ready(struct prompt *prompt, int ready)
{
    gtk_widget_set_sensitive(prompt->entry, ready);
    gtk_widget_set_sensitive(prompt->ok,
                             ready && g_utf8_strlen(gtk_entry_get_text(GTK_ENTRY(prompt->entry)), -1) >=
                                          PIN_MIN_CHARACTERS);
}

static void show_command(struct prompt *prompt, const struct prompt_command *command)
{
    struct prompt_texts texts;
    if (!prompt_texts_for(command, &texts))
        return;
    /* The heading is escaped before it goes into markup, so a character such as < in the text is
       shown rather than parsed. */
    char *heading = g_markup_printf_escaped("<span weight=\"bold\" size=\"larger\">%s</span>",
                                            texts.heading);
    gtk_label_set_markup(GTK_LABEL(prompt->heading), heading);
    g_free(heading);
    gtk_label_set_text(GTK_LABEL(prompt->detail), texts.detail);
    /* The label is hidden when the detail is empty, for example on a first PIN prompt with no
       known attempt count. */
    gtk_widget_set_visible(prompt->detail, texts.detail[0] != '\0');
    gtk_button_set_label(GTK_BUTTON(prompt->cancel), texts.button);
    gtk_widget_set_visible(prompt->entry, texts.asks_pin);
    gtk_widget_set_visible(prompt->ok, texts.asks_pin);
    gtk_widget_show(prompt->window);
    /* Copied before the redraw is queued, so publish_texts mirrors exactly these texts. */
    prompt->shown = texts;
    prompt->publish_pending = 1;
    /* Asks for a new frame, so after-paint runs even if nothing else has changed on screen. */
    gtk_widget_queue_draw(prompt->window);
    if (texts.asks_pin) {
        /* Each PIN prompt starts with an empty field and re-enables the field that send_pin
           disabled. */
        gtk_entry_set_text(GTK_ENTRY(prompt->entry), "");
        pin_field_ready(prompt, 1);
        gtk_widget_grab_focus(prompt->entry);
    }
    gtk_window_present(GTK_WINDOW(prompt->window));
}

static void send_pin(struct prompt *prompt)
{
    /* Sends only while OK is enabled, that is, when the field is active and the PIN has the
       minimum length. */
    if (!gtk_widget_get_sensitive(prompt->ok))
        return;
    const char *typed = gtk_entry_get_text(GTK_ENTRY(prompt->entry));
    /* The entry limits characters, but multi-byte characters can still exceed PROMPT_PIN_MAX
       bytes, so the byte length is checked here. */
    if (strlen(typed) > PROMPT_PIN_MAX) {
        gtk_label_set_text(GTK_LABEL(prompt->detail), "This PIN is too long.");
        gtk_widget_show(prompt->detail);
        return;
    }
    /* Room for "pin ", up to PROMPT_PIN_MAX bytes, the newline and the terminator, which use 6 of
       the 8 extra bytes. */
    char line[PROMPT_PIN_MAX + 8];
    snprintf(line, sizeof line, "pin %s\n", typed);
    /* The entry's own buffer wipes the text it deletes. */
    gtk_entry_set_text(GTK_ENTRY(prompt->entry), "");
    const int sent = send_answer(prompt, line);
    /* Wipes the stack copy of the PIN whether or not it was sent. */
    explicit_bzero(line, sizeof line);
    if (!sent) {
        /* A failed write means the library's end has closed, so the window ends without waiting
           for a close command. */
        gtk_main_quit();
        return;
    }
    /* Field and OK stay disabled until the next PIN command re-enables them in show_command. */
    pin_field_ready(prompt, 0); /* until the library says what comes next */
}

static void handle_line(struct prompt *prompt, const char *line)
{
    /* A close command quits the loop; every other kind goes to show_command, which ignores kinds
       that have no texts. */
    const struct prompt_command command = prompt_command_parse(line);
    if (command.kind == PROMPT_COMMAND_CLOSE)
        gtk_main_quit();
    else
        show_command(prompt, &command);
}

static gboolean on_input(gint fd, GIOCondition condition, gpointer data)
{
    struct prompt *prompt = data;
    (void)condition;
    /* A full buffer with no newline cannot hold a command, so it is dropped and reading starts
       over; the rest of that long line up to its newline is then parsed as a line of its own. */
    if (prompt->received_len == PROMPT_LINE_MAX)
        prompt->received_len = 0; /* not a command: too long */
    /* Reads at most the free space, so received_len never passes PROMPT_LINE_MAX. */
    const ssize_t n = read(fd, prompt->received + prompt->received_len,
                           PROMPT_LINE_MAX - prompt->received_len);
    /* End of file and read errors both mean the library's end is closed. */
    if (n <= 0) {
        gtk_main_quit(); /* the library has gone */
        return G_SOURCE_REMOVE;
    }
    prompt->received_len += (size_t)n;
    char *newline;
    /* One read may carry several lines or stop inside one; each complete line is handled in order,
       and the unfinished rest moves to the front for the next read. */
    while ((newline = memchr(prompt->received, '\n', prompt->received_len)) != NULL) {
        *newline = '\0';
        handle_line(prompt, prompt->received);
        /* used includes the newline: for "touch\nins", used is 6, and "ins" remains with
           received_len 3. */
        const size_t used = (size_t)(newline - prompt->received) + 1;
        memmove(prompt->received, prompt->received + used, prompt->received_len - used);
        prompt->received_len -= used;
    }
    return G_SOURCE_CONTINUE;
}

/* Returning TRUE keeps GTK from destroying the window; closing the window counts as cancel. */
static gboolean on_delete(GtkWidget *widget, GdkEvent *event, gpointer data)
{
    (void)widget, (void)event;
    cancel_and_quit(data);
    return TRUE;
}

static gboolean on_key(GtkWidget *widget, GdkEventKey *event, gpointer data)
{
    (void)widget;
    /* Other keys are left for the focused widget. */
    if (event->keyval != GDK_KEY_Escape)
        return FALSE;
    cancel_and_quit(data);
    return TRUE;
}

static void on_cancel(GtkButton *button, gpointer data)
{
    (void)button;
    cancel_and_quit(data);
}

static void on_ok(GtkButton *button, gpointer data)
{
    (void)button;
    send_pin(data);
}

static void on_pin_changed(GtkEditable *editable, gpointer data)
{
    (void)editable;
    struct prompt *prompt = data;
    /* Keeps the field's current state and works out again only whether OK may be pressed. */
    pin_field_ready(prompt, gtk_widget_get_sensitive(prompt->entry));
}

static GtkWidget *new_label(void)
{
    GtkWidget *label = gtk_label_new(NULL);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    /* Long texts wrap at about 42 characters instead of widening the window. */
    gtk_label_set_max_width_chars(GTK_LABEL(label), 42);
    return label;
}

static GtkWidget *new_buttons(struct prompt *prompt)
{
    GtkWidget *buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 6);
    prompt->cancel = gtk_button_new_with_label("Cancel");
    prompt->ok = gtk_button_new_with_label("OK");
    /* Lets OK become the default widget, which build_window grabs so that Enter in the entry
       presses it. */
    gtk_widget_set_can_default(prompt->ok, TRUE);
    gtk_container_add(GTK_CONTAINER(buttons), prompt->cancel);
    gtk_container_add(GTK_CONTAINER(buttons), prompt->ok);
    g_signal_connect(prompt->cancel, "clicked", G_CALLBACK(on_cancel), prompt);
    g_signal_connect(prompt->ok, "clicked", G_CALLBACK(on_ok), prompt);
    return buttons;
}

static void build_window(struct prompt *prompt)
{
    prompt->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow *window = GTK_WINDOW(prompt->window);
    gtk_window_set_title(window, window_title);
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_icon_name(window, "dialog-password");
    g_signal_connect(prompt->window, "delete-event", G_CALLBACK(on_delete), prompt);
    g_signal_connect(prompt->window, "key-press-event", G_CALLBACK(on_key), prompt);

    GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(column), 18);
    prompt->heading = new_label();
    prompt->detail = new_label();
    prompt->entry = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(prompt->entry), FALSE);
    gtk_entry_set_input_purpose(GTK_ENTRY(prompt->entry), GTK_INPUT_PURPOSE_PASSWORD);
    gtk_entry_set_activates_default(GTK_ENTRY(prompt->entry), TRUE);
    /* The entry limits characters; send_pin checks the byte length. */
    gtk_entry_set_max_length(GTK_ENTRY(prompt->entry), PROMPT_PIN_MAX);
    g_signal_connect(prompt->entry, "changed", G_CALLBACK(on_pin_changed), prompt);
    gtk_box_pack_start(GTK_BOX(column), prompt->heading, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), prompt->detail, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), prompt->entry, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(column), new_buttons(prompt), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(prompt->window), column);
    /* Shows the contents but not the window itself, which stays hidden until the first command
       reaches show_command. */
    gtk_widget_show_all(column);
    gtk_widget_grab_default(prompt->ok);
    /* Realizing creates the frame clock that after-paint is attached to, without showing the
       window. */
    gtk_widget_realize(prompt->window);
    g_signal_connect(gtk_widget_get_frame_clock(prompt->window), "after-paint",
                     G_CALLBACK(publish_texts), prompt);
}

/* The channel moves off standard input and output, so that nothing the
   toolkit starts can inherit it and keep it open. */
static int take_channel(int *commands, int *answers)
{
    *commands = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    *answers = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    /* Standard input and output are pointed at /dev/null only after the channel has been
       duplicated above descriptor 2 with close-on-exec. */
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (*commands < 0 || *answers < 0 || null < 0 || dup2(null, STDIN_FILENO) < 0 ||
        dup2(null, STDOUT_FILENO) < 0)
        return 0;
    close(null);
    return 1;
}

int main(int argc, char **argv)
{
    /* Without this, a write to a closed channel would end the process instead of making
       send_answer return 0. */
    signal(SIGPIPE, SIG_IGN); /* a vanished library shows up as a failed write */
    struct prompt prompt;
    memset(&prompt, 0, sizeof prompt);
    int commands = -1;
    /* Exit status 2 means the channel could not be taken; 1 means GTK could not start. */
    if (!take_channel(&commands, &prompt.answers))
        return 2;
    g_set_prgname("webauthn-prompt");
    if (!gtk_init_check(&argc, &argv))
        return 1;
    build_window(&prompt);
    /* HUP and ERR are watched too, so a closed channel wakes on_input, whose read then ends the
       loop. */
    g_unix_fd_add(commands, G_IO_IN | G_IO_HUP | G_IO_ERR, on_input, &prompt);
    gtk_main();
    return 0;
}
