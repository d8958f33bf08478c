#pragma once
// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal on the GUI thread, so that the application
// quits through its normal path. One instance per process; create it on the GUI thread.
#include <QObject>

class QSocketNotifier;

namespace lumetra {

class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalWatcher(QObject *parent = nullptr);
    ~UnixSignalWatcher() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readSignal();
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace lumetra
