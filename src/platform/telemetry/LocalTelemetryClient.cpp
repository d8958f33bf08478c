/*
 * Gated on an accepted endpoint, consent and the collection switch, events and errors become JSON
 * lines that a disk job appends to a spool. A single-shot timer later has the spool renamed to a
 * batch, which is read, posted and removed after success. File jobs run in the order they were
 * queued on a one-thread pool, and the code relies on that order instead of locks. Results return
 * to the client's thread as queued calls, where flags and a generation counter decide whether they
 * still apply. Crash reports take a separate path: listed, then posted one after another, each
 * removed once it was accepted.
 */
#include "platform/telemetry/LocalTelemetryClient.h"

#include "platform/files/PrivateFiles.h"
#include "platform/support/FileDescriptor.h"
#include "platform/support/LogCategories.h"
#include "platform/telemetry/CrashHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace lumetra {

namespace {

const QString kSpoolName = QStringLiteral("analytics-spool.jsonl");
const QString kBatchName = QStringLiteral("analytics-upload.jsonl");
const QString kCrashFolderName = QStringLiteral("crash-reports");
constexpr qint64 kMaximumReportBytes = 256 * 1024;

void logTelemetryProblem(const char *text, const QString &detail = {})
{
    qCInfo(appLog(), "%s%s", text, qUtf8Printable(detail));
}

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// A file that cannot be opened or read gives the same empty result as an empty one. Callers rely
// on that: startUpload then sends nothing, and sendNextReport counts the report as failed.
QByteArray readCapped(const QString &path, qint64 cap)
{
    try {
        const FileDescriptor file = files::openRegularFile(path);
        return files::readUpTo(file.get(), cap);
    } catch (const FileError &) {
        return {};
    }
}

// The bytes go into a temporary file in the same folder and take the final path at the commit, so
// a failed write does not leave a half-written spool behind.
void writeWhole(const QString &folder, const QString &path, const QByteArray &bytes)
{
    files::ExclusiveTemporaryFile file(folder);
    file.writeAll(bytes.constData(), bytes.size());
    file.commit(path, false);
}

// Runs on the disk thread and throws when the file cannot be written; appendRecord catches that
// inside its job. The line must not contain a line break, since the trimming below splits the file
// at line breaks.
void appendToSpool(const QString &folder, const QString &path, const QByteArray &line, qint64 limit)
{
    // The added 1 is the closing line break. A record that could not fit even into an empty spool
    // is dropped without touching the file.
    if (line.size() + 1 > limit)
        return;
    files::makeDirectories(folder);
    // A spool that does not exist yet has size 0 here, so the first record takes the plain append
    // path.
    const qint64 size = QFileInfo(path).size();
    if (size + line.size() + 1 > limit) {
        // Drop the oldest lines, down to three quarters of the limit, so that the next appends do
        // not rewrite the file again at once.
        const QList<QByteArray> lines = readCapped(path, 2 * limit).split('\n');
        // What old lines may still use once the new record is counted. With a limit of 262144 the
        // target is 196608; a record of 999 bytes takes 1000 of it and leaves 195608. A record
        // above three quarters of the limit makes this negative, so no old line is kept and the
        // new one stands alone.
        qint64 budget = limit * 3 / 4 - (line.size() + 1);
        qsizetype first = lines.size();
        // Walks from the newest line back and stops at the first that does not fit, even if an
        // older, shorter one would, so what remains is an unbroken run of the latest records.
        // Empty pieces, such as the one after the final line break, cost nothing and are left out
        // when joining.
        while (first > 0) {
            const QByteArray &candidate = lines.at(first - 1);
            if (!candidate.isEmpty() && budget < candidate.size() + 1)
                break;
            budget -= candidate.isEmpty() ? 0 : candidate.size() + 1;
            --first;
        }
        QByteArray kept;
        for (qsizetype i = first; i < lines.size(); ++i) {
            if (!lines.at(i).isEmpty())
                kept += lines.at(i) + '\n';
        }
        writeWhole(folder, path, kept + line + '\n');
        return;
    }
    // Never waits in the open: a FIFO at the spool's path is refused, not written into.
    FileDescriptor fd = files::openRegularFile(path, nullptr, {O_WRONLY | O_CREAT | O_APPEND});
    const QByteArray record = line + '\n';
    qsizetype written = 0;
    // A write may take only part of the record, so the loop continues from the first byte not yet
    // written.
    while (written < record.size()) {
        const ssize_t result = retryOnInterrupt(
            [&] { return ::write(fd.get(), record.constData() + written, size_t(record.size() - written)); });
        if (result <= 0)
            throw files::writeError(errno);
        written += result;
    }
    // Some file systems report a failed write only at close, so its result counts as part of
    // storing the record.
    if (!fd.close())
        throw files::writeError(errno);
}

// The batch to upload: a batch left by a failed upload first, else the whole spool, moved aside so
// that new events go to a fresh spool meanwhile.
QByteArray prepareBatch(const QString &spool, const QString &batch, qint64 cap)
{
    // An existing batch has to go first: renaming the spool over it would destroy events that were
    // never delivered. The spool then waits for the next round.
    if (!QFileInfo::exists(batch)) {
        if (QFileInfo(spool).size() == 0)
            return {};
        // No append can fall between the size check and the rename, because appends are jobs on
        // the same single thread. The next append creates a new spool.
        if (::rename(QFile::encodeName(spool).constData(), QFile::encodeName(batch).constData()) != 0)
            return {};
    }
    return readCapped(batch, cap);
}

// Matches finished reports only; the file prepared for a running process has the other suffix and
// is therefore neither sent nor counted.
QStringList pendingReports(const QString &folder)
{
    const QDir directory(folder);
    QStringList reports;
    const QStringList names = directory.entryList({QStringLiteral("*") + QLatin1String(crash::kReportSuffix)},
                                                  QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QString &name : names)
        reports.append(directory.filePath(name));
    return reports;
}

// The seconds in a report's name ("crash-<seconds>-<pid>…"), for ordering.
qint64 reportTime(const QString &path)
{
    // "crash-1700000000-4242.crash" gives 1700000000. A name without a number in that place gives
    // 0 and so ranks as the oldest, first in line for removal.
    return QFileInfo(path).fileName().section(QLatin1Char('-'), 1, 1).toLongLong();
}

// Removes files of earlier processes that crashed no report into their prepared file (killed, or
// ended without running exit handlers), and keeps only the newest pending reports.
void pruneReports(const QString &folder, int kept)
{
    const QDir directory(folder);
    const QStringList stale = directory.entryList({QStringLiteral("*") + QLatin1String(crash::kInProgressSuffix)},
                                                  QDir::Files | QDir::NoSymLinks);
    for (const QString &name : stale) {
        // "crash-1700000000-4242.inprogress" gives 4242; a name without a readable process number
        // gives 0 and its file is removed.
        const qint64 pid = name.section(QLatin1Char('-'), 2, 2).section(QLatin1Char('.'), 0, 0).toLongLong();
        if (pid == qint64(::getpid()))
            continue;
        // Signal 0 delivers nothing and only asks whether the process exists. The test for a
        // positive number must come first, because kill with 0 addresses the caller's own process
        // group and would succeed.
        if (pid > 0 && ::kill(pid_t(pid), 0) == 0)
            continue; // another running instance still holds it
        QFile::remove(directory.filePath(name));
    }
    QStringList reports = pendingReports(folder);
    // Newest first, so the tail beyond the kept number is the oldest part: with 10 reports and 8
    // kept, indexes 8 and 9 are deleted. With 0 kept, all pending reports go.
    std::stable_sort(reports.begin(), reports.end(),
                     [](const QString &a, const QString &b) { return reportTime(a) > reportTime(b); });
    for (qsizetype i = kept; i < reports.size(); ++i)
        QFile::remove(reports.at(i));
}

// Compact output has no line breaks of its own, and those inside strings are escaped, which is
// what keeps one record on one line of the spool.
QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

LocalTelemetryClient::LocalTelemetryClient(Configuration configuration, QObject *parent)
    : QObject(parent), m_configuration(std::move(configuration))
{
    // One thread makes the pool a queue. Raising this number would let appends, renames and
    // deletions of the same files overlap.
    m_disk.setMaxThreadCount(1);
    m_disk.setObjectName(QStringLiteral("lumetra-telemetry-disk"));
    m_uploadTimer.setSingleShot(true);
    connect(&m_uploadTimer, &QTimer::timeout, this, &LocalTelemetryClient::startUpload);
    // The network object doubles as the switch for the whole client: keepsRecords tests it, so an
    // empty or refused endpoint also turns off recording and crash reporting.
    if (!m_configuration.endpoint.isEmpty()) {
        if (isAllowedServiceAddress(m_configuration.endpoint))
            m_network = new QNetworkAccessManager(this);
        else
            logTelemetryProblem("Telemetry endpoint refused (https is required): ",
                                m_configuration.endpoint.toDisplayString(QUrl::RemoveUserInfo));
    }
}

LocalTelemetryClient::~LocalTelemetryClient()
{
    if (m_eventUpload) {
        // Aborting makes the reply emit its finished signal, so the connections to this object are
        // cut first; otherwise a result could arrive in a client that is being destroyed.
        disconnect(m_eventUpload, nullptr, this, nullptr);
        m_eventUpload->abort();
    }
    m_disk.waitForDone();
}

QString LocalTelemetryClient::defaultStateFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // The XDG base directory rules ask for absolute paths, so a relative value is treated like an
    // unset one.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/com.lumetra.mac");
}

QString LocalTelemetryClient::spoolPath() const
{
    return m_configuration.stateFolder + QLatin1Char('/') + kSpoolName;
}

QString LocalTelemetryClient::uploadBatchPath() const
{
    return m_configuration.stateFolder + QLatin1Char('/') + kBatchName;
}

QString LocalTelemetryClient::crashReportFolder() const
{
    return m_configuration.stateFolder + QLatin1Char('/') + kCrashFolderName;
}

void LocalTelemetryClient::waitForDiskWork()
{
    // Covers the work half of a job only. Its follow-up is queued to the event loop and has not
    // run yet when this returns.
    m_disk.waitForDone();
}

// The work runs off the client's thread, so callers hand it copies of paths and limits instead of
// letting it read members. The follow-up may use the client freely, as it runs on the client's own
// thread. The destructor waits for the pool, so the client outlives its running jobs.
template <typename Work, typename Then> void LocalTelemetryClient::onDisk(Work work, Then then)
{
    QPointer<LocalTelemetryClient> self(this);
    m_disk.start([self, work = std::move(work), then = std::move(then)]() mutable {
        auto result = work();
        // Queued to this object: dropped if the client is gone by then.
        if (self)
            QMetaObject::invokeMethod(
                self.data(), [then = std::move(then), result = std::move(result)]() mutable { then(result); },
                Qt::QueuedConnection);
    });
}

// For jobs whose outcome nobody needs. Work that can throw has to catch inside the job, since an
// exception must not leave a pool thread's function.
template <typename Work> void LocalTelemetryClient::onDisk(Work work)
{
    m_disk.start(std::move(work));
}

void LocalTelemetryClient::configure()
{
    if (m_configured)
        return;
    // Set even without an endpoint, so the clean-up below is queued once. No upload is scheduled
    // here: a spool left by an earlier run waits for the next record or a change of consent or
    // collection.
    m_configured = true;
    const QString folder = crashReportFolder();
    if (!keepsRecords()) {
        // Nowhere to send anything: nothing is recorded, and what an earlier run kept is deleted.
        const QString spool = spoolPath();
        const QString batch = uploadBatchPath();
        onDisk([spool, batch, folder] {
            QFile::remove(spool);
            QFile::remove(batch);
            pruneReports(folder, 0);
            QDir().rmdir(folder); // only when nothing else is left in it
        });
        return;
    }
    const int kept = m_configuration.keptCrashReports;
    const bool prepareFile = m_configuration.installCrashHandler;
    // Called here and not in the job because the alternate signal stack belongs to the calling
    // thread. Until the job has prepared the file, the handler has nowhere to write.
    if (prepareFile)
        crash::installHandler(m_configuration.appVersion);
    onDisk([folder, kept, prepareFile] {
        try {
            files::makeDirectories(folder);
            pruneReports(folder, kept);
            if (prepareFile && !crash::prepareReportFile(folder))
                logTelemetryProblem("Crash report file not prepared");
        } catch (const std::exception &error) {
            logTelemetryProblem("Crash report folder not prepared: ", errorText(error));
        }
    });
}

CrashReportClient *LocalTelemetryClient::crashReporter()
{
    return m_configured && keepsRecords() ? this : nullptr;
}

void LocalTelemetryClient::setConsent(const AnalyticsConsent &consent)
{
    // A timer that is already running is left alone; startUpload asks isCollecting again when it
    // fires.
    m_consent = consent;
    scheduleUpload();
}

void LocalTelemetryClient::setAnalyticsCollectionEnabled(bool enabled)
{
    m_collectionEnabled = enabled;
    if (!isCollecting()) {
        m_uploadTimer.stop();
        // The batch of an aborted upload stays on disk, because it is removed only after a
        // success, and goes out first once collection is on again.
        if (m_eventUpload)
            m_eventUpload->abort();
    }
    scheduleUpload();
}

void LocalTelemetryClient::resetAnalyticsData()
{
    // Invalidates a batch that is being read right now: startUpload compares the number it
    // captured with this one before sending.
    ++m_generation;
    m_uploadTimer.stop();
    if (m_eventUpload)
        m_eventUpload->abort();
    const QString spool = spoolPath();
    const QString batch = uploadBatchPath();
    // Queued behind earlier appends and ahead of later ones. Logging A, resetting and logging B
    // therefore leaves only B in the spool.
    onDisk([spool, batch] {
        QFile::remove(spool);
        QFile::remove(batch);
    });
}

void LocalTelemetryClient::logEvent(const QString &name, const QMap<QString, QString> &parameters)
{
    // An event logged before configure or while collection is off is dropped, not held back for
    // later.
    if (!m_configured || !keepsRecords() || !isCollecting())
        return;
    QJsonObject values;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        values.insert(it.key(), it.value());
    // The time is in seconds with a fraction: 1700000000123 milliseconds become 1700000000.123.
    appendRecord(compactJson({{QStringLiteral("kind"), QStringLiteral("event")},
                              {QStringLiteral("name"), name},
                              {QStringLiteral("parameters"), values},
                              {QStringLiteral("time"), double(m_configuration.now().toMSecsSinceEpoch()) / 1000.0}}));
}

void LocalTelemetryClient::log(const QString &line)
{
    // Goes to the process-wide crash log and not to the spool, so neither consent nor the
    // collection switch is asked here.
    crash::appendLog(line);
}

void LocalTelemetryClient::recordError(const QString &domain, int code)
{
    if (!m_configured || !keepsRecords() || !isCollecting())
        return;
    appendRecord(compactJson({{QStringLiteral("kind"), QStringLiteral("error")},
                              {QStringLiteral("domain"), domain},
                              {QStringLiteral("code"), code},
                              {QStringLiteral("time"), double(m_configuration.now().toMSecsSinceEpoch()) / 1000.0}}));
}

void LocalTelemetryClient::appendRecord(const QByteArray &line)
{
    const QString folder = m_configuration.stateFolder;
    const QString spool = spoolPath();
    const qint64 limit = m_configuration.spoolLimitBytes;
    onDisk([folder, spool, line, limit] {
        try {
            appendToSpool(folder, spool, line, limit);
        } catch (const std::exception &error) {
            logTelemetryProblem("Telemetry record not stored: ", errorText(error));
        }
    });
    // The append is already queued, so the batch job that the timer starts later finds this record
    // in the spool.
    scheduleUpload();
}

void LocalTelemetryClient::scheduleUpload()
{
    // A running timer is not restarted, so the delay counts from the first record: with 30000 ms,
    // records at 0 s and 20 s both leave at 30 s. During an upload nothing is scheduled; its
    // success handler looks for new records itself.
    if (!m_network || !m_configured || !isCollecting() || m_uploadTimer.isActive() || m_eventUpload ||
        m_uploadPreparing)
        return;
    m_uploadTimer.start(m_configuration.uploadDelayMs);
}

QUrl LocalTelemetryClient::endpointFor(const QString &leaf) const
{
    QUrl url = m_configuration.endpoint;
    QString path = url.path();
    // Trailing slashes are dropped so that exactly one separates the leaf: the path "/v1//"
    // becomes "/v1/events", and an empty path becomes "/events".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1Char('/') + leaf);
    return url;
}

void LocalTelemetryClient::startUpload()
{
    if (!m_network || !isCollecting() || m_eventUpload || m_uploadPreparing)
        return;
    // Covers the time between queueing the disk job and having a reply in m_eventUpload, when a
    // second upload could otherwise start on the same batch.
    m_uploadPreparing = true;
    const QString spool = spoolPath();
    const QString batch = uploadBatchPath();
    const qint64 cap = 2 * m_configuration.spoolLimitBytes;
    const quint64 generation = m_generation;
    onDisk([spool, batch, cap] { return prepareBatch(spool, batch, cap); },
           [this, generation](const QByteArray &bytes) {
               m_uploadPreparing = false;
               // Asked again because a reset or a switch-off may have happened while the disk job
               // ran. The flag above is cleared before this return, or no later upload could
               // start.
               if (generation != m_generation || !isCollecting() || bytes.isEmpty())
                   return;
               QNetworkRequest request(endpointFor(QStringLiteral("events")));
               request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-ndjson"));
               m_eventUpload =
                   sendBoundedRequest(*m_network, request, "POST", bytes, m_configuration.limits, this,
                                      [this, generation](const HttpResult &result) {
                                          m_eventUpload = nullptr;
                                          // The batch file is kept and no retry is scheduled here;
                                          // the next record or settings change starts the timer,
                                          // and prepareBatch then picks this batch first.
                                          if (!result.succeeded) {
                                              logTelemetryProblem("Telemetry events not uploaded: ", result.error);
                                              Q_EMIT eventsUploadFinished(false);
                                              return;
                                          }
                                          const QString spool = spoolPath();
                                          const QString batch = uploadBatchPath();
                                          // The removal is queued before any later prepareBatch,
                                          // so that job does not find the delivered batch still
                                          // waiting. The spool's size then tells whether records
                                          // arrived during the upload.
                                          onDisk(
                                              [batch, spool] {
                                                  QFile::remove(batch);
                                                  return QFileInfo(spool).size() > 0;
                                              },
                                              [this, generation](bool more) {
                                                  Q_EMIT eventsUploadFinished(true);
                                                  if (more && generation == m_generation)
                                                      scheduleUpload();
                                              });
                                      });
           });
}

void LocalTelemetryClient::sendUnsentReports()
{
    if (!m_network) {
        // Nowhere to send them: they stay until a build with an endpoint or a deletion.
        Q_EMIT unsentReportsSendFinished(0, 0);
        return;
    }
    const QString folder = crashReportFolder();
    // The list is taken once; a report that appears afterwards waits for the next call.
    onDisk([folder] { return pendingReports(folder); },
           [this](const QStringList &reports) { sendNextReport(reports, 0, 0); });
}

// Handles one report and calls itself from the callbacks, so there is one request at a time and
// the whole state travels in the arguments. With three reports of which the second fails, the
// counts go from 0/0 to 1/0, 1/1 and 2/1, and the empty list then ends the chain with the signal.
void LocalTelemetryClient::sendNextReport(QStringList remaining, int sent, int failed)
{
    if (remaining.isEmpty()) {
        Q_EMIT unsentReportsSendFinished(sent, failed);
        return;
    }
    const QString path = remaining.takeFirst();
    onDisk([path] { return readCapped(path, kMaximumReportBytes); },
           [this, path, remaining, sent, failed](const QByteArray &report) {
               // An empty or unreadable report counts as failed and stays on disk, and the chain
               // moves on to the next one.
               if (report.isEmpty()) {
                   sendNextReport(remaining, sent, failed + 1);
                   return;
               }
               QNetworkRequest request(endpointFor(QStringLiteral("crash-reports")));
               request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain; charset=utf-8"));
               // The reply is not kept in m_eventUpload, so switching collection off or resetting
               // the analytics data does not abort a crash report.
               sendBoundedRequest(
                   *m_network, request, "POST", report, m_configuration.limits, this,
                   [this, path, remaining, sent, failed](const HttpResult &result) {
                       if (!result.succeeded) {
                           logTelemetryProblem("Crash report not uploaded: ", result.error);
                           sendNextReport(remaining, sent, failed + 1);
                           return;
                       }
                       // The next report starts after the removal job has run, so the final signal
                       // comes when the disk work for the sent reports is done.
                       onDisk([path] { return QFile::remove(path); },
                              [this, remaining, sent, failed](bool) { sendNextReport(remaining, sent + 1, failed); });
                   });
           });
}

void LocalTelemetryClient::deleteUnsentReports()
{
    const QString folder = crashReportFolder();
    onDisk(
        [folder] {
            int count = 0;
            // Counts only files that were really removed. The list is read inside the job, so it
            // reflects the removals queued earlier.
            for (const QString &report : pendingReports(folder))
                count += QFile::remove(report) ? 1 : 0;
            return count;
        },
        [this](int count) { Q_EMIT unsentReportsDeleted(count); });
}

} // namespace lumetra
