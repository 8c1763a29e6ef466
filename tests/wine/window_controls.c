/* Lists the controls of a top-level window, with where they are on the
 * screen, so that a script driving a program under Wine through the X server
 * can click them as a user does (the controls have no X windows of their
 * own; only top-level windows have).
 * Usage: window-controls <window title>
 * One line a control, descendants included, tab-separated:
 *   class  enabled(0|1)  visible(0|1)  left top right bottom  text
 * in screen coordinates, which are the X screen's; the text is the
 * control's caption (a label's or a button's; Windows does not hand another
 * process what was typed into a field) in UTF-8, line breaks as blanks.
 * Exit status 1 when no top-level window has that title. */
#include <windows.h>
#include <shellapi.h>

#include <stdio.h>

static void print_utf8(const wchar_t *text)
{
    char utf8[2048];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, (int)sizeof utf8, NULL, NULL);
    if (length <= 0)
        return;
    for (char *c = utf8; *c != '\0'; c++)
        if (*c == '\r' || *c == '\n' || *c == '\t')
            *c = ' ';
    fputs(utf8, stdout);
}

static BOOL CALLBACK print_control(HWND control, LPARAM unused)
{
    wchar_t class_name[256] = L"", text[1024] = L"";
    RECT rect;
    (void)unused;
    GetClassNameW(control, class_name, 256);
    GetWindowRect(control, &rect);
    GetWindowTextW(control, text, 1024);
    print_utf8(class_name);
    printf("\t%d\t%d\t%ld %ld %ld %ld\t", IsWindowEnabled(control) ? 1 : 0, IsWindowVisible(control) ? 1 : 0,
           rect.left, rect.top, rect.right, rect.bottom);
    print_utf8(text);
    putchar('\n');
    return TRUE;
}

int main(void)
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    HWND window;
    if (argv == NULL || argc != 2) {
        fprintf(stderr, "usage: window-controls <window title>\n");
        return 2;
    }
    window = FindWindowW(NULL, argv[1]);
    if (window == NULL)
        return 1;
    EnumChildWindows(window, print_control, 0);
    return fflush(stdout) == 0 ? 0 : 1;
}
