#pragma once
// The two logging categories of the application. Qt routes them to journald or stderr.
#include <QLoggingCategory>

namespace lumetra {
const QLoggingCategory &appLog();       // "com.lumetra.mac.app"
const QLoggingCategory &recordingLog(); // "com.lumetra.mac.recording"
} // namespace lumetra
