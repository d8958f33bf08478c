// Waiting for a signal in a coroutine. Only the first emission reaches a wait, whether the signal
// comes twice in one call, recursively from another receiver, or again from the resumed code; the
// connection is gone before the coroutine runs, and it runs on a later turn of the event loop, never
// inside the emitting call. A sender destroyed first ends the wait empty; a coroutine destroyed while
// it waits leaves no connection and no resumption behind. The coroutines here end (and their frames
// are freed) inside the resumption, so a wait that touched its awaiter afterwards would show under
// AddressSanitizer.
#include "platform/support/SignalWait.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

using namespace lumetra;

namespace {

class SignalWaitSender : public QObject {
    Q_OBJECT

public:
    void emitTwice(int first, int second)
    {
        Q_EMIT changed(first);
        Q_EMIT changed(second);
    }
    int changedReceivers() const { return receivers(SIGNAL(changed(int))); }

Q_SIGNALS:
    void changed(int value);
    void pinged();
    void moved(int x, const QString &where);
};

// What the coroutines under test saw.
struct SignalWaitRecord {
    int resumptions = 0;
    std::vector<std::optional<int>> values;
};

// A coroutine that starts at once and frees its frame when it returns; a test that drops it while it
// waits destroys `handle`.
struct SignalWaitProbe {
    struct promise_type {
        SignalWaitProbe get_return_object()
        {
            return SignalWaitProbe{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

// Waits for `changed` `rounds` times; after each wait it emits `changed` itself (the negated value),
// before it waits again.
SignalWaitProbe waitAndEcho(SignalWaitSender *sender, std::shared_ptr<SignalWaitRecord> record, int rounds)
{
    const QPointer<SignalWaitSender> guard(sender);
    for (int round = 0; round < rounds; ++round) {
        const std::optional<int> value = co_await waitForSignal(sender, &SignalWaitSender::changed);
        ++record->resumptions;
        record->values.push_back(value);
        if (guard && value)
            Q_EMIT guard->changed(-*value);
    }
}

SignalWaitProbe waitForEach(SignalWaitSender *sender, std::shared_ptr<std::tuple<int, int, QString>> seen)
{
    const std::optional<std::tuple<>> pinged = co_await waitForSignal(sender, &SignalWaitSender::pinged);
    std::get<0>(*seen) = pinged ? 1 : 0;
    const std::optional<int> changed = co_await waitForSignal(sender, &SignalWaitSender::changed);
    std::get<1>(*seen) = changed.value_or(0);
    const std::optional<std::tuple<int, QString>> moved = co_await waitForSignal(sender, &SignalWaitSender::moved);
    std::get<2>(*seen) = moved ? QString::number(std::get<0>(*moved)) + std::get<1>(*moved) : QString();
}

enum class SignalWaitEcho { none, earlierReceiver, laterReceiver };

} // namespace

Q_DECLARE_METATYPE(SignalWaitEcho)

class SignalWaitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void yieldsWhatTheSignalCarries();
    void onlyTheFirstEmissionCounts_data();
    void onlyTheFirstEmissionCounts();
    void resumedCodeSignalsAgain();
    void senderDestroyed_data();
    void senderDestroyed();
    void droppedWhileWaiting_data();
    void droppedWhileWaiting();
};

void SignalWaitTest::yieldsWhatTheSignalCarries()
{
    SignalWaitSender sender;
    const auto seen = std::make_shared<std::tuple<int, int, QString>>(0, 0, QString());
    waitForEach(&sender, seen);
    Q_EMIT sender.pinged();
    QTRY_COMPARE(std::get<0>(*seen), 1);
    Q_EMIT sender.changed(7);
    QTRY_COMPARE(std::get<1>(*seen), 7);
    Q_EMIT sender.moved(3, QStringLiteral("px"));
    QTRY_COMPARE(std::get<2>(*seen), QStringLiteral("3px"));
}

void SignalWaitTest::onlyTheFirstEmissionCounts_data()
{
    QTest::addColumn<SignalWaitEcho>("echo");
    QTest::addColumn<int>("expected");
    // One call emits 1, then 2.
    QTest::newRow("twice in one call") << SignalWaitEcho::none << 1;
    // A receiver connected before the wait answers 1 with 2 inside the emission: the wait meets 2
    // first, and 1 when the outer emission reaches it no more.
    QTest::newRow("recursively, from an earlier receiver") << SignalWaitEcho::earlierReceiver << 2;
    // A receiver connected after the wait answers 1 with 2, once the wait has taken 1.
    QTest::newRow("recursively, from a later receiver") << SignalWaitEcho::laterReceiver << 1;
}

void SignalWaitTest::onlyTheFirstEmissionCounts()
{
    QFETCH(SignalWaitEcho, echo);
    QFETCH(int, expected);
    SignalWaitSender sender;
    const auto answer = [&sender](int value) {
        if (value == 1)
            Q_EMIT sender.changed(2);
    };
    if (echo == SignalWaitEcho::earlierReceiver)
        connect(&sender, &SignalWaitSender::changed, &sender, answer);
    const auto record = std::make_shared<SignalWaitRecord>();
    waitAndEcho(&sender, record, 1);
    if (echo == SignalWaitEcho::laterReceiver)
        connect(&sender, &SignalWaitSender::changed, &sender, answer);
    const int others = echo == SignalWaitEcho::none ? 0 : 1;
    QCOMPARE(sender.changedReceivers(), others + 1);

    if (echo == SignalWaitEcho::none)
        sender.emitTwice(1, 2);
    else
        Q_EMIT sender.changed(1);
    // Disconnected within the emission; resumed only after it returned.
    QCOMPARE(sender.changedReceivers(), others);
    QCOMPARE(record->resumptions, 0);
    QTRY_COMPARE(record->resumptions, 1);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(record->resumptions, 1);
    QCOMPARE(record->values, std::vector<std::optional<int>>{expected});
}

void SignalWaitTest::resumedCodeSignalsAgain()
{
    // As a loop that waits until a state settles: two emissions in one call wake it once, its own
    // emission after waking is not its next wake-up, and the next wait takes only what comes later.
    SignalWaitSender sender;
    const auto record = std::make_shared<SignalWaitRecord>();
    waitAndEcho(&sender, record, 2);
    sender.emitTwice(1, 2);
    QTRY_COMPARE(record->resumptions, 1);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(record->resumptions, 1);
    QCOMPARE(sender.changedReceivers(), 1);

    Q_EMIT sender.changed(3);
    QCOMPARE(record->resumptions, 1);
    QTRY_COMPARE(record->resumptions, 2);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(record->values, (std::vector<std::optional<int>>{1, 3}));
    QCOMPARE(sender.changedReceivers(), 0);
}

void SignalWaitTest::senderDestroyed_data()
{
    QTest::addColumn<bool>("goneBefore");
    QTest::addColumn<bool>("signalsFirst");
    // What the wait yields: nothing, or the value the signal carried.
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("while waiting") << false << false << QVariant();
    QTest::newRow("after its signal, before the resumption") << false << true << QVariant(5);
    QTest::newRow("before the wait") << true << false << QVariant();
}

void SignalWaitTest::senderDestroyed()
{
    QFETCH(bool, goneBefore);
    QFETCH(bool, signalsFirst);
    QFETCH(QVariant, expected);
    auto *sender = new SignalWaitSender;
    const QPointer<SignalWaitSender> guard(sender);
    if (goneBefore)
        delete sender;
    const auto record = std::make_shared<SignalWaitRecord>();
    waitAndEcho(guard.data(), record, 1);
    if (!goneBefore) {
        if (signalsFirst)
            Q_EMIT sender->changed(5);
        delete sender;
        // Not inside the sender's destructor.
        QCOMPARE(record->resumptions, 0);
    }
    QTRY_COMPARE(record->resumptions, 1);
    const std::optional<int> value = record->values.front();
    QCOMPARE(value ? QVariant(*value) : QVariant(), expected);
}

void SignalWaitTest::droppedWhileWaiting_data()
{
    QTest::addColumn<bool>("signalsFirst");
    QTest::newRow("before its signal") << false;
    QTest::newRow("after its signal, before the resumption") << true;
}

void SignalWaitTest::droppedWhileWaiting()
{
    QFETCH(bool, signalsFirst);
    SignalWaitSender sender;
    const auto record = std::make_shared<SignalWaitRecord>();
    const SignalWaitProbe probe = waitAndEcho(&sender, record, 1);
    QCOMPARE(sender.changedReceivers(), 1);
    if (signalsFirst)
        Q_EMIT sender.changed(1);
    probe.handle.destroy();
    QCOMPARE(record.use_count(), 1);
    QCOMPARE(sender.changedReceivers(), 0);

    // Neither the withdrawn resumption nor a later signal reaches the destroyed frame.
    Q_EMIT sender.changed(2);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(record->resumptions, 0);
}

QTEST_GUILESS_MAIN(SignalWaitTest)
#include "tst_signalwait.moc"
