/*
 * Prepares a crash report in advance and completes it from a fatal-signal handler. installHandler
 * builds the header and registers the handler, prepareReportFile opens the in-progress file and
 * publishes its descriptor, and appendLog keeps the latest lines in a ring. On a crash the handler
 * takes the descriptor, writes header, signal, time, backtrace and log, then renames the file to
 * its report name; without a prepared file it writes nothing. A normal exit takes the same
 * descriptor and deletes the file.
 */
#include "platform/telemetry/CrashHandler.h"

#include "platform/files/PrivateFiles.h"
#include "platform/support/Clock.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

namespace lumetra::crash {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int kMaximumFrames = 64;

// The crash-report log: fixed slots written in turn. A slot's sequence says which line it holds,
// so the handler skips a slot that is being rewritten while it reads. Lock-free by construction.
struct LogSlot {
    std::atomic<quint64> sequence{0}; // 1 + the line's number once complete; 0 while being written
    std::atomic<int> length{0};
    char text[kLogLineBytes];
};
LogSlot g_log[kLogCapacity];
std::atomic<quint64> g_logNext{0};

// What the handler writes, prepared before any crash.
char g_header[256];
size_t g_headerLength = 0;
char g_inProgressPath[PATH_MAX];
char g_reportPath[PATH_MAX];
// -1 means no file is open or someone has already taken it. The crash handler and the exit hook
// both take it with exchange(-1), so only one of them closes and renames or deletes the file.
std::atomic<int> g_reportFd{-1};
// Never cleared, so at most one report is written per process.
std::atomic_flag g_handling = ATOMIC_FLAG_INIT;
std::atomic<bool> g_installed{false};
std::once_flag g_prepareOnce;
// A plain bool is enough: it is written only inside call_once, which orders that write before
// every later read in prepareReportFile.
bool g_prepared = false;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<quint64>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

// ---- async-signal-safe helpers: only write(2), no allocation ----

void writeBytes(int fd, const char *data, size_t length)
{
    // write may accept only part of the data, so the loop advances past what was taken. Errors
    // other than EINTR end it quietly, as the handler has nowhere to report them.
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        length -= size_t(written);
    }
}

void writeText(int fd, const char *text)
{
    writeBytes(fd, text, std::strlen(text));
}

void writeNumber(int fd, unsigned long long number)
{
    // Digits are filled from the end: 205 stores '5', '0', '2', leaving position at 21 and 24 - 21
    // = 3 bytes to write. A 64-bit number needs at most 20, and the do-while gives "0" for zero.
    char digits[24];
    int position = int(sizeof digits);
    do {
        digits[--position] = char('0' + number % 10);
        number /= 10;
    } while (number > 0);
    writeBytes(fd, digits + position, sizeof digits - size_t(position));
}

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    default:
        return "signal";
    }
}

void writeLog(int fd)
{
    const quint64 next = g_logNext.load(std::memory_order_acquire);
    const quint64 first = next > quint64(kLogCapacity) ? next - kLogCapacity : 0;
    for (quint64 number = first; number < next; ++number) {
        const LogSlot &slot = g_log[number % kLogCapacity];
        // A mismatch means the slot is being written (0) or holds a line of another round.
        if (slot.sequence.load(std::memory_order_acquire) != number + 1)
            continue;
        const int length = std::clamp(slot.length.load(std::memory_order_acquire), 0, kLogLineBytes);
        writeBytes(fd, slot.text, size_t(length));
        writeBytes(fd, "\n", 1);
    }
}

void handleFatalSignal(int signal, siginfo_t *, void *)
{
    const int savedErrno = errno;
    if (!g_handling.test_and_set()) {
        const int fd = g_reportFd.exchange(-1);
        if (fd >= 0) {
            // Written by length, because g_header has no terminating zero.
            writeBytes(fd, g_header, g_headerLength);
            writeText(fd, "signal: ");
            writeNumber(fd, unsigned(signal));
            writeText(fd, " (");
            writeText(fd, signalName(signal));
            writeText(fd, ")\ntime: ");
            writeNumber(fd, static_cast<unsigned long long>(::time(nullptr)));
            writeText(fd, "\n\nbacktrace:\n");
            void *frames[kMaximumFrames];
            const int count = ::backtrace(frames, kMaximumFrames);
            ::backtrace_symbols_fd(frames, count, fd);
            writeText(fd, "\nlog:\n");
            writeLog(fd);
            ::fsync(fd);
            ::close(fd);
            ::rename(g_inProgressPath, g_reportPath);
        }
    }
    // The process ends as it would have without us: default action, same signal.
    struct sigaction standard {};
    // The signal stays blocked while its handler runs, so the raise below is only delivered once
    // the handler returns, and by then the default action is in place.
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    errno = savedErrno;
    ::raise(signal);
}

// A normal exit leaves no report behind.
void discardReportFileAtExit()
{
    const int fd = g_reportFd.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(g_inProgressPath);
    }
}

bool copyPath(char (&target)[PATH_MAX], const QByteArray &path)
{
    // The extra byte is the terminating zero that QByteArray keeps after its data; rename and
    // unlink need it.
    if (path.size() + 1 > PATH_MAX)
        return false;
    std::memcpy(target, path.constData(), size_t(path.size()) + 1);
    return true;
}

} // namespace

void installHandler(const QString &appVersion)
{
    if (g_installed.exchange(true))
        return;

    // Cutting the version to 64 bytes keeps the header within 121 bytes even with a 20-character
    // pid, well inside g_header.
    const QByteArray header = "Lumetra crash report\nversion: " + appVersion.toUtf8().left(64) +
                              "\npid: " + QByteArray::number(qint64(::getpid())) + "\n";
    g_headerLength = size_t(std::min<qsizetype>(header.size(), qsizetype(sizeof g_header)));
    std::memcpy(g_header, header.constData(), g_headerLength);

    // backtrace() loads the unwinder on its first call, which allocates: do that now, not in the
    // handler.
    void *frames[4];
    ::backtrace(frames, 4);

#ifdef NDEBUG
    // A crash never leaves a memory image of the process (clipboard content) on disk.
    const struct rlimit noCore {
        0, 0
    };
    ::setrlimit(RLIMIT_CORE, &noCore);
#endif

    // A stack overflow leaves no room on the thread's own stack: the handler gets one of its own.
    const long minimum = ::sysconf(_SC_SIGSTKSZ);
    // sysconf gives -1 when it has no value; the maximum then settles on 64 KiB.
    const size_t stackSize = size_t(std::max<long>(minimum, 64 * 1024));
    stack_t alternate{};
    alternate.ss_sp = std::malloc(stackSize); // kept for the life of the process
    alternate.ss_size = stackSize;
    alternate.ss_flags = 0;
    // The alternate stack is set per thread, so this one serves the thread that calls
    // installHandler. If the allocation failed, the handler runs on the ordinary stack.
    if (alternate.ss_sp)
        ::sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_sigaction = handleFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Blocking all handled signals during the handler keeps a second one from interrupting a
    // report half written.
    for (const int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

bool isHandlerInstalled()
{
    return g_installed.load();
}

bool prepareReportFile(const QString &folder)
{
    // A failed attempt also returns normally and so uses up the once_flag: later calls return the
    // same false, even for another folder.
    std::call_once(g_prepareOnce, [&] {
        try {
            files::makeDirectories(folder);
        } catch (const std::exception &) {
            return;
        }
        // Both names share this base and folder, so the handler's rename stays within one
        // directory.
        const QString base = folder + QStringLiteral("/crash-%1-%2")
                                          .arg(Clock::system()->currentDateTime().toSecsSinceEpoch())
                                          .arg(qint64(::getpid()));
        const QByteArray inProgress = QFile::encodeName(base + QLatin1String(kInProgressSuffix));
        const QByteArray report = QFile::encodeName(base + QLatin1String(kReportSuffix));
        if (!copyPath(g_inProgressPath, inProgress) || !copyPath(g_reportPath, report))
            return;
        const int fd = ::open(inProgress.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return;
        // Published only after both paths are copied, since whoever takes the descriptor goes on
        // to use them.
        g_reportFd.store(fd, std::memory_order_release);
        std::atexit(discardReportFileAtExit);
        g_prepared = true;
    });
    return g_prepared;
}

void appendLog(const QString &line)
{
    QByteArray bytes = line.toUtf8();
    bytes.replace('\n', ' ');
    bytes.replace('\r', ' ');
    if (bytes.size() > kLogLineBytes) {
        // bytes.at(cut) is the first byte dropped. If the limit splits "é" (C3 A9), that byte is
        // A9, a continuation byte, so cut steps back to C3 and the whole character goes.
        qsizetype cut = kLogLineBytes;
        // Never end inside a multi-byte character.
        while (cut > 0 && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
            --cut;
        bytes.truncate(cut);
    }
    // fetch_add gives each caller its own number, and with it a slot, without a lock.
    const quint64 number = g_logNext.fetch_add(1, std::memory_order_acq_rel);
    LogSlot &slot = g_log[number % kLogCapacity];
    slot.sequence.store(0, std::memory_order_release);
    std::memcpy(slot.text, bytes.constData(), size_t(bytes.size()));
    slot.length.store(int(bytes.size()), std::memory_order_release);
    // Stored last, because readers accept the slot once they see number + 1, and text and length
    // must be complete by then.
    slot.sequence.store(number + 1, std::memory_order_release);
}

QStringList logLines()
{
    QStringList lines;
    const quint64 next = g_logNext.load(std::memory_order_acquire);
    const quint64 first = next > quint64(kLogCapacity) ? next - kLogCapacity : 0;
    // Walks the ring as writeLog does, oldest line first, leaving out lines that are unfinished or
    // already replaced.
    for (quint64 number = first; number < next; ++number) {
        const LogSlot &slot = g_log[number % kLogCapacity];
        if (slot.sequence.load(std::memory_order_acquire) != number + 1)
            continue;
        const int length = std::clamp(slot.length.load(std::memory_order_acquire), 0, kLogLineBytes);
        lines.append(QString::fromUtf8(slot.text, length));
    }
    return lines;
}

} // namespace lumetra::crash
