#pragma once
// An application that runs beside us, as the interface names a target of typing or of a snippet
// shortcut: its window that was active at that moment, the process behind the window and the
// application's desktop-file id. Plain values, safe on any thread.
#include <QMetaType>
#include <QString>
#include <cstdint>

namespace lumetra {

struct RunningApp {
    // The top-level window (an X window id); never 0 for a value that was read.
    std::uint32_t window = 0;
    // The process behind the window; 0 when the X server could not tell (a remote client).
    qint64 pid = 0;
    // The desktop-file id without ".desktop"; empty when no installed entry names the application.
    QString desktopId;

    bool operator==(const RunningApp &) const = default;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::RunningApp)
