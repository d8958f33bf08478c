/*
 * Times an event only when no other delivery is under way, using a depth count that notify raises
 * and lowers.
 */
#include "support/TimedApplication.h"

#include <QElapsedTimer>
#include <algorithm>

namespace lumetra::bench {

bool TimedApplication::notify(QObject *receiver, QEvent *event)
{
    // A nested delivery already falls within the time of the outer event.
    if (m_depth++ > 0) {
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        return handled;
    }
    QElapsedTimer timer;
    timer.start();
    const bool handled = QApplication::notify(receiver, event);
    m_longest = std::max(m_longest, timer.nsecsElapsed());
    --m_depth;
    return handled;
}

TimedApplication *TimedApplication::instance()
{
    return static_cast<TimedApplication *>(QCoreApplication::instance());
}

} // namespace lumetra::bench
