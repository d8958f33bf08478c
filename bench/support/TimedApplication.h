#pragma once
// The application of the benchmarks that measure how long the GUI thread was blocked: it times every
// event delivered at the outermost level, and keeps the longest since the last reset.
#include <QApplication>

namespace lumetra::bench {

class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override;

    void resetLongest() { m_longest = 0; }
    double longestMs() const { return double(m_longest) / 1e6; }

    // The running application, which must be a TimedApplication.
    static TimedApplication *instance();

private:
    int m_depth = 0;
    qint64 m_longest = 0;
};

} // namespace lumetra::bench
