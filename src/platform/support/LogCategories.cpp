#include "platform/support/LogCategories.h"

namespace lumetra {

// Debug output is off unless the user turns it on through QT_LOGGING_RULES.
Q_LOGGING_CATEGORY(lumetraAppLog, "com.lumetra.mac.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lumetraRecordingLog, "com.lumetra.mac.recording", QtInfoMsg)

const QLoggingCategory &appLog()
{
    return lumetraAppLog();
}

const QLoggingCategory &recordingLog()
{
    return lumetraRecordingLog();
}

} // namespace lumetra
