/*
 * Writes the data core's messages through Qt logging. The fixed-message functions pass through
 * logWithError or logFixed to the two-argument log, which picks the appLog() category, and on to
 * the three-argument log, where filtering and writing happen. The text travels as a callback that
 * is called before log returns.
 */
#include "core/model/Log.h"

#include "platform/support/Errors.h"
#include "platform/support/LogCategories.h"

#include <QMessageLogger>

namespace lumetra {

namespace {

// Joins the two parts with no separator, so each text passed in has to end with its own colon and
// space. The lambda captures by reference, which works only because log calls it before returning;
// a log that queued its messages would need copies.
void logWithError(LogLevel level, const char *text, const std::exception &error)
{
    log(level, [&] { return QString::fromUtf8(text) + errorDescription(error); });
}

void logFixed(LogLevel level, const char *text)
{
    log(level, [&] { return QString::fromUtf8(text); });
}

} // namespace

QtMsgType logMessageType(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return QtDebugMsg;
    case LogLevel::info:
        return QtInfoMsg;
    case LogLevel::warn:
    case LogLevel::error:
        return QtCriticalMsg;
    }
    // A value outside the enum is logged as critical rather than dropped.
    return QtCriticalMsg;
}

void log(const QLoggingCategory &category, LogLevel level, const std::function<QString()> &message)
{
    // The producer runs first and exactly once, whether or not the level is enabled.
    const QString text = message();
    // The filter sees the Qt type, not the level, so turning off critical messages for a category
    // silences warn along with error.
    const QtMsgType type = logMessageType(level);
    if (!category.isEnabled(type))
        return;
    // The text is passed as an argument, never as the format, so "%" prints unchanged.
    QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    // Kept in a local because constData() points into it until the chosen branch has written the
    // text.
    const QByteArray utf8 = text.toUtf8();
    switch (type) {
    case QtDebugMsg:
        logger.debug("%s", utf8.constData());
        break;
    case QtInfoMsg:
        logger.info("%s", utf8.constData());
        break;
    // Takes the critical type, the only other one logMessageType returns. A further type added
    // there would need its own case here, or it would be written as critical.
    default:
        logger.critical("%s", utf8.constData());
        break;
    }
}

void log(LogLevel level, const std::function<QString()> &message)
{
    log(appLog(), level, message);
}

void logMessage(LogLevel level, const QString &text)
{
    // The caller has already built the text, so a disabled level saves only the writing.
    log(level, [&] { return text; });
}

void logRichTextPreviewNotDecoded(LogLevel level, const std::exception &error)
{
    logWithError(level, "Rich text preview could not be decoded: ", error);
}

// Takes no exception, so the log tells that the cleanup failed but not why.
void logTemporaryFilesNotCleaned(LogLevel level)
{
    logFixed(level, "Could not clean temporary clipboard files; cleanup will retry on the next startup.");
}

void logRecordingNotStarted(LogLevel level)
{
    logFixed(level, "Clipboard storage is unavailable; recording has not started.");
}

void logUnusedResourcesNotRemoved(LogLevel level, const std::exception &error)
{
    logWithError(level, "Could not remove unused clipboard resources: ", error);
}

void logCopiedEntryNotUpdated(LogLevel level, const std::exception &error)
{
    logWithError(level, "Could not update copied entry: ", error);
}

void logEntryNotRecorded(LogLevel level, const std::exception &error)
{
    logWithError(level, "Could not record clipboard entry: ", error);
}

void logEntryNotDeleted(LogLevel level, const std::exception &error)
{
    logWithError(level, "Could not delete clipboard entry: ", error);
}

void logHistoryNotCleared(LogLevel level, const std::exception &error)
{
    logWithError(level, "Could not clear clipboard history: ", error);
}

void logRecordsNotRead(LogLevel level, const std::exception &error)
{
    logWithError(level, "Could not read clipboard records: ", error);
}

void logEntryNotLoaded(LogLevel level, const std::exception &error)
{
    logWithError(level, "Could not load clipboard entry: ", error);
}

void logWelcomeEntryNotInserted(LogLevel level, const std::exception &error)
{
    logWithError(level, "Could not insert welcome entry: ", error);
}

void logOldestDateNotRead(LogLevel level, const std::exception &error)
{
    logWithError(level, "Could not read oldest clipboard date: ", error);
}

void logHistoryNotCleaned(LogLevel level, const std::exception &error)
{
    logWithError(level, "Could not clean clipboard history: ", error);
}

// As with the temporary files above, the cause is not logged.
void logPreviewFileNotRemoved(LogLevel level)
{
    logFixed(level, "Could not remove a temporary preview file.");
}

} // namespace lumetra
