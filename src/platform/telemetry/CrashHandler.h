#pragma once
// The crash handler of the process and its crash-report log.
//
// On a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP) the handler writes one
// report into a file that was opened in advance: a header, the signal, a backtrace (symbol names
// where the binary has them, raw addresses otherwise) and the crash-report log, a ring of the most
// recent log lines. It never writes memory contents. It runs on an alternate signal stack (for the
// thread that installed it), allocates nothing and takes no lock; then it restores the default
// action and raises the signal again, so the process still ends as it would have.
//
// Install once, on the GUI thread; the report file is prepared on a worker thread. The log may be
// appended to from any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lumetra::crash {

// Crash reports end in this suffix; a report being prepared for the running process ends in
// ".inprogress" and is removed when the process exits normally.
inline constexpr char kReportSuffix[] = ".crash";
inline constexpr char kInProgressSuffix[] = ".inprogress";

// At most this many log lines are kept, each cut to at most this many bytes of UTF-8.
inline constexpr int kLogCapacity = 64;
inline constexpr int kLogLineBytes = 256;

// Installs the handler for the fatal signals, once per process (later calls do nothing), with an
// alternate stack for the calling thread. In release builds core dumps are switched off.
void installHandler(const QString &appVersion);
bool isHandlerInstalled();

// Blocking: creates the report folder (0700) and, for the running process, the file the handler
// writes into ("crash-<seconds>-<pid>.inprogress", 0600), and hands its descriptor to the handler.
// Only the first call in a process prepares a file; later calls return true at once. False when
// the file cannot be made (the handler then writes nothing and only re-raises).
bool prepareReportFile(const QString &folder);

// Appends one line to the crash-report log: line breaks become spaces, longer lines are cut at a
// character boundary.
void appendLog(const QString &line);
// The lines the log holds, oldest first.
QStringList logLines();

} // namespace lumetra::crash
