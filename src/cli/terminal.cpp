// The listener's terminal on POSIX systems (termios, escape sequences for the arrows and
// for clearing the line) and on Windows (the console API, with virtual-terminal sequences
// where the console has them).
#include "vorlo/terminal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// True while the terminal runs in the changed mode and the saved one still has to be put back.
// restore() clears it, so an explicit close followed by the exit handler restores once.
bool g_raw = false;

#ifdef _WIN32

HANDLE g_in = INVALID_HANDLE_VALUE;
DWORD g_in_mode = 0;
// Stays false until term_status_on() gets the console to accept escape sequences; term_status()
// picks its way of clearing the line by it.
bool g_vt = false;

void restore() {
    if (g_raw) SetConsoleMode(g_in, g_in_mode);
    g_raw = false;
}

#else

termios g_saved;

void restore() {
    if (g_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    g_raw = false;
}

// A fatal signal: the terminal's mode back first, then the signal's own end.
void on_fatal(int sig) {
    // The default action ends the process without running atexit handlers, so the mode has to be
    // restored here.
    restore();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Bytes after ESC of an arrow: "[C" or "OC" (right), "[D" or "OD" (left).
int read_escape() {
    unsigned char b[2];
    for (int i = 0; i < 2; i++) {
        // the rest of a sequence follows at once; a lone ESC waits briefly
        fd_set fds;
        // select() overwrites the set and may change the timeout, so both are rebuilt for each
        // byte; the wait is at most 20 ms a byte.
        FD_ZERO(&fds);
        FD_SET(STDIN_FILENO, &fds);
        timeval tv{0, 20000};
        if (select(STDIN_FILENO + 1, &fds, nullptr, nullptr, &tv) <= 0) return 27;
        if (read(STDIN_FILENO, &b[i], 1) != 1) return 27;
    }
    if (b[0] != '[' && b[0] != 'O') return 27;
    if (b[1] == 'C') return TERM_KEY_RIGHT;
    if (b[1] == 'D') return TERM_KEY_LEFT;
    return 27;
}

#endif

}  // namespace

#ifdef _WIN32

bool term_keys_open() {
    g_in = GetStdHandle(STD_INPUT_HANDLE);
    if (g_in == INVALID_HANDLE_VALUE || !GetConsoleMode(g_in, &g_in_mode)) return false;
    // Only line buffering and echo are switched off; the other input modes, Ctrl+C processing
    // among them, stay as they were.
    if (!SetConsoleMode(g_in, g_in_mode & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)))
        return false;
    g_raw = true;
    std::atexit(restore);
    return true;
}

void term_keys_close() { restore(); }

int term_key() {
    DWORD n = 0;
    // ReadConsoleInputA blocks on an empty queue, hence the count first. Key releases, mouse
    // events and bare modifier keys are consumed and skipped until a key or an empty queue ends
    // the loop.
    while (GetNumberOfConsoleInputEvents(g_in, &n) && n > 0) {
        INPUT_RECORD rec;
        DWORD got = 0;
        if (!ReadConsoleInputA(g_in, &rec, 1, &got) || got == 0) return -1;
        if (rec.EventType != KEY_EVENT || !rec.Event.KeyEvent.bKeyDown) continue;
        WORD vk = rec.Event.KeyEvent.wVirtualKeyCode;
        if (vk == VK_LEFT) return TERM_KEY_LEFT;
        if (vk == VK_RIGHT) return TERM_KEY_RIGHT;
        char c = rec.Event.KeyEvent.uChar.AsciiChar;
        if (c) return static_cast<unsigned char>(c);
    }
    return -1;
}

bool term_status_on() {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (err == INVALID_HANDLE_VALUE || !GetConsoleMode(err, &mode)) return false;
    // A console that refuses the sequences still counts as usable for the status line.
    g_vt = SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    return true;
}

int term_width() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

#else

bool term_keys_open() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0) return false;
    termios raw = g_saved;
    // ISIG is left set, so Ctrl+C still raises its signal.
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    // With VMIN and VTIME both 0, read() returns at once even without input, which lets term_key()
    // poll and answer -1.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
    g_raw = true;
    // Handlers are installed on the first successful open only; later opens reuse them.
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        std::atexit(restore);
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGHUP, SIGQUIT})
            std::signal(sig, on_fatal);
    }
    return true;
}

void term_keys_close() { restore(); }

int term_key() {
    unsigned char c;
    if (read(STDIN_FILENO, &c, 1) != 1) return -1;
    if (c == 27) return read_escape();
    return c;
}

bool term_status_on() { return isatty(STDERR_FILENO) != 0; }

int term_width() {
    winsize ws{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

#endif

size_t term_columns(const std::string& text) {
    size_t n = 0;
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so the two bytes C3 A9 make one column.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::string term_cut(const std::string& text, size_t cols) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;
        // The cut falls where the next character starts, so the last one kept has all its bytes.
        if (n == cols) return text.substr(0, i);
        n++;
    }
    return text;
}

std::string term_fit(const std::vector<std::string>& parts, size_t cuttable, int width) {
    const char kSep[] = " | ";
    const size_t sep = sizeof kSep - 1;
    size_t w = width < 10 ? 10 : size_t(width);
    std::string line;
    for (size_t i = 0; i < parts.size(); i++) {
        size_t used = term_columns(line), need = (i ? sep : 0) + term_columns(parts[i]);
        if (used + need <= w) {
            line += (i ? kSep : "") + parts[i];
            continue;
        }
        // the first part always, a part up to `cuttable` cut to what is left, none after
        if (i == 0) return term_cut(parts[0], w);
        // A cut part must keep at least 4 columns. With w 20 and used 12, 12 + 3 + 4 fits, and the
        // part gets 20 - 12 - 3 = 5 columns.
        if (i <= cuttable && used + sep + 4 <= w) line += kSep + term_cut(parts[i], w - used - sep);
        break;
    }
    return line;
}

void term_status(const char* text) {
    // The last column stays free: a full line could wrap, and the next "\r" would then return to
    // the wrong row.
    int w = term_width() - 1;
    if (w < 10) w = 10;
    std::string cut = term_cut(text, size_t(w));
#ifdef _WIN32
    // without virtual-terminal sequences the line is blanked with spaces
    if (!g_vt) {
        size_t cols = term_columns(cut);
        // Padding covers what a longer earlier status left: with w 79 and 30 columns of text, 49
        // spaces follow.
        std::fprintf(stderr, "\r%s%*s", cut.c_str(), int(size_t(w) > cols ? size_t(w) - cols : 0), "");
        std::fflush(stderr);
        return;
    }
#endif
    std::fprintf(stderr, "\r\033[K%s", cut.c_str());
    std::fflush(stderr);
}

void term_status_end() {
    // term_status() leaves the cursor on its line, so this newline keeps later output from
    // overwriting it.
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
