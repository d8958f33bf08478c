#pragma once
// A door a coroutine on the GUI thread waits at until the test opens it. GUI thread only.
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>

namespace lumetra::test {

class CoroutineGate : public QObject {
    Q_OBJECT

public:
    bool isOpen() const { return m_open; }
    void open()
    {
        m_open = true;
        Q_EMIT opened();
    }

Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
};

// Returns at once when there is no gate or it is open; otherwise once it opens.
inline QCoro::Task<> passGate(CoroutineGate *gate)
{
    if (gate && !gate->isOpen())
        co_await qCoro(gate, &CoroutineGate::opened);
}

} // namespace lumetra::test
