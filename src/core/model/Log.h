#pragma once
// The data core's logging: one generic entry and one member per fixed message, so that every text
// stands in one place. Messages go to the "com.lumetra.mac.app" category and never carry item
// content: a message is a fixed text, optionally followed by an error's description.
// Safe from any thread.
#include <QString>
#include <exception>
#include <functional>

class QLoggingCategory;

namespace lumetra {

enum class LogLevel { debug, info, warn, error };

// The Qt message type a level is written at. warn and error share one type: the system log has no
// separate warning type, so both are written as errors (Qt's critical type).
QtMsgType logMessageType(LogLevel level);

// Calls `message` exactly once, then writes its text when the level is enabled for the category.
void log(LogLevel level, const std::function<QString()> &message);
// Same, through another category (the change monitor logs under "recording").
void log(const QLoggingCategory &category, LogLevel level, const std::function<QString()> &message);

void logMessage(LogLevel level, const QString &text);
void logRichTextPreviewNotDecoded(LogLevel level, const std::exception &error);
void logTemporaryFilesNotCleaned(LogLevel level);
void logRecordingNotStarted(LogLevel level);
void logUnusedResourcesNotRemoved(LogLevel level, const std::exception &error);
void logCopiedEntryNotUpdated(LogLevel level, const std::exception &error);
void logEntryNotRecorded(LogLevel level, const std::exception &error);
void logEntryNotDeleted(LogLevel level, const std::exception &error);
void logHistoryNotCleared(LogLevel level, const std::exception &error);
void logRecordsNotRead(LogLevel level, const std::exception &error);
void logEntryNotLoaded(LogLevel level, const std::exception &error);
void logWelcomeEntryNotInserted(LogLevel level, const std::exception &error);
void logOldestDateNotRead(LogLevel level, const std::exception &error);
void logHistoryNotCleaned(LogLevel level, const std::exception &error);
void logPreviewFileNotRemoved(LogLevel level);

} // namespace lumetra
