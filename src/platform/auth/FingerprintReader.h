#pragma once
// A client of the fingerprint daemon fprintd (net.reactivated.Fprint) on D-Bus: whether the user
// has a reader with enrolled fingers, and one verification against any enrolled finger. Blocking
// calls with short timeouts; verify() waits for the scan and never runs on the GUI thread. Safe from
// any thread; one verification at a time per reader object.
#include <QDBusConnection>
#include <QString>

namespace lumetra {

class EvaluationCancel;

class FingerprintReader {
public:
    enum class Outcome { match, noMatch, unavailable, failed, cancelled };

    // `bus` is where fprintd is found: the system bus in the application, a private session bus
    // in tests. `user` is the account whose enrolled fingers count.
    FingerprintReader(QDBusConnection::BusType bus, QString user);

    // A reader exists and `user` has at least one finger enrolled on it.
    bool isAvailable() const;

    // Claims the reader, asks for one verification of any enrolled finger and waits for its final
    // answer; the reader's own "scan again" reports keep the wait going. `cancel` stops the scan
    // from any thread (the result is then `cancelled`). The reader is always stopped and released.
    Outcome verify(EvaluationCancel &cancel) const;

    static QString serviceName();

private:
    static QString defaultDevicePath(QDBusConnection &bus);
    bool isAvailable(QDBusConnection &bus) const;

    QDBusConnection::BusType m_bus;
    QString m_user;
};

} // namespace lumetra
