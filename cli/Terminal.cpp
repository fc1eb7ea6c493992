/*
 * Console input and output for the command-line run: UTF-8 text on the standard streams, prompts
 * whose typing can be hidden, and Ctrl+C handling. The cancel flag's address lives in a file-level
 * pointer that installCancelHandler sets before it installs the handler reading it. The first
 * press sets the flag and prints a notice; a second ends the process with 130. On POSIX a hidden
 * prompt swaps in its own SIGINT handler, which restores echo, and puts the previous one back
 * afterwards.
 */
#include "cli/Terminal.h"

#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <termios.h>
#include <unistd.h>
#endif

namespace yorsabat::cli {

namespace {

// Set by installCancelHandler and read by both interrupt handlers.
std::atomic<bool> *g_cancelRequested = nullptr;
const char kCancelNotice[] = "\nİptal ediliyor: çalışan deyimler sunucuda durduruluyor "
                             "(hemen çıkmak için bir daha Ctrl+C)\n";

// Bytes up to a newline; nullopt only when end of input comes before any byte, so a last line
// without a newline is still returned. A trailing CR is dropped, so "abc\r\n" gives "abc".
std::optional<QString> readStandardInputLine()
{
    std::string line;
    int c;
    while ((c = std::getchar()) != EOF && c != '\n')
        line.push_back(char(c));
    if (c == EOF && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromUtf8(line);
}

#ifdef _WIN32
BOOL WINAPI onConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // exchange returns the old value: false on the first press, so the notice is written; true on
    // the second, which exits at once.
    if (g_cancelRequested->exchange(true))
        _exit(130);
    // A raw write, which a handler may call, unlike stdio; the minus one leaves out the array's
    // terminating null.
    _write(2, kCancelNotice, unsigned(sizeof kCancelNotice - 1));
    return TRUE;
}
#else
// Filled by askLine before echo goes off and used by restoreEchoAndEnd to put the terminal back.
termios g_savedTerminal;

void restoreEchoAndEnd(int)
{
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, "\n", 1);
    _exit(130);
}

void onInterrupt(int)
{
    if (g_cancelRequested->exchange(true))
        _exit(130);
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kCancelNotice, sizeof kCancelNotice - 1);
}
#endif

} // namespace

void writeText(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Flushed so a prompt is visible before the read that follows it.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void prepareConsole()
{
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
#endif
}

bool isTerminal(std::FILE *stream)
{
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
}

std::optional<QString> askLine(const QString &prompt, bool hidden)
{
    // A visible prompt, or input that is not a terminal (a pipe or file), needs no echo change.
    if (!hidden || !isTerminal(stdin)) {
        writeText(stderr, prompt);
        return readStandardInputLine();
    }
    // Echo goes off before the prompt shows: nothing typed at it is echoed.
#ifdef _WIN32
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // True only when both calls succeed; only then is the mode put back.
    const bool echoOff = GetConsoleMode(input, &mode) && SetConsoleMode(input, mode & ~DWORD(ENABLE_ECHO_INPUT));
    writeText(stderr, prompt);
    std::optional<QString> line = readStandardInputLine();
    if (echoOff)
        SetConsoleMode(input, mode);
#else
    // Without the terminal's settings echo cannot be turned off, so the prompt is shown plainly.
    if (::tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) {
        writeText(stderr, prompt);
        return readStandardInputLine();
    }
    // The previous handler, possibly the cancel handler, is kept to be reinstated after the read.
    struct sigaction restoring = {}, previous = {};
    restoring.sa_handler = restoreEchoAndEnd;
    ::sigaction(SIGINT, &restoring, &previous);
    termios silent = g_savedTerminal;
    silent.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    writeText(stderr, prompt);
    std::optional<QString> line = readStandardInputLine();
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    ::sigaction(SIGINT, &previous, nullptr);
#endif
    // With echo off the user's Enter was not shown, so the line is ended here.
    writeText(stderr, QStringLiteral("\n"));
    return line;
}

void installCancelHandler(std::atomic<bool> &cancelRequested)
{
    g_cancelRequested = &cancelRequested;
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
#endif
}

} // namespace yorsabat::cli
