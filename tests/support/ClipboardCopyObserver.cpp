/*
 * Makes a copy, then looks at it from outside through an xclip process and a recorder on a worker
 * thread. Waits go through QTest::qWaitFor, because a blocking wait would keep this thread from
 * answering the very requests it waits for.
 */
#include "support/ClipboardCopyObserver.h"

#include "core/model/ClipboardRules.h"

#include <QProcess>
#include <QTest>
#include <QtConcurrent>

namespace lumetra::test {

const QByteArrayList ClipboardCopyObserver::concealmentMarkers = {
    "org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType", "x-kde-passwordManagerHint"};

ClipboardCopyObserver::ClipboardCopyObserver()
    : m_defaults(std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("settings.json")))),
      m_watcher(std::make_shared<X11ClipboardWatcher>()),
      m_recorder(std::make_unique<SystemClipboard>(*m_defaults, m_watcher))
{}

bool ClipboardCopyObserver::copied(const std::function<void()> &copy)
{
    // The count is taken before the copy runs; read afterwards, it could already include the
    // change and the wait would time out.
    const quint64 before = m_watcher->changeCount();
    copy();
    return QTest::qWaitFor([&] { return m_watcher->changeCount() != before; }, 10000);
}

QByteArray ClipboardCopyObserver::read(const QByteArray &target) const
{
    QProcess process;
    process.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                            QStringLiteral("-o"), QStringLiteral("-t"), QString::fromLatin1(target)});
    // QVERIFY returns from the function it stands in, which must be void, hence the lambda. A
    // failure marks the test, but the method goes on.
    [&] { QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000)); }();
    return process.readAllStandardOutput();
}

QByteArrayList ClipboardCopyObserver::offeredTargets() const
{
    QByteArrayList targets = read("TARGETS").split('\n');
    // Output ending in a newline splits into a last empty piece, which is no target.
    targets.removeAll(QByteArray());
    return targets;
}

std::optional<ClipboardSnapshot> ClipboardCopyObserver::record()
{
    QFuture<std::optional<ClipboardSnapshot>> read =
        QtConcurrent::run([this] { return m_recorder->readChange(ClipboardRules::defaultRules(), {}); });
    [&] { QVERIFY(QTest::qWaitFor([&] { return read.isFinished(); }, 20000)); }();
    return read.result();
}

} // namespace lumetra::test
