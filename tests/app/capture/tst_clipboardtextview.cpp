// test-labels: x11 gui
// The concealing text view on a real X server: its copies offer the markers and KDE's hint to other
// clients and are consumed without recording; a plain view's copies are ordinary and recorded.
#include "app/capture/SystemClipboard.h"
#include "app/ui/ClipboardTextView.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11ClipboardWatcher.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

using namespace lumetra;

namespace {
const QByteArrayList markerTargets = {"org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType",
                                      "x-kde-passwordManagerHint"};

// Another client's read. The owner is this process's GUI thread, so the event loop keeps running
// while xclip waits for its answer.
QByteArray xclipOut(const QByteArray &target)
{
    QProcess process;
    process.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                            QStringLiteral("-o"), QStringLiteral("-t"), QString::fromLatin1(target)});
    [&] { QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000)); }();
    return process.readAllStandardOutput();
}

QByteArray plainText(const ClipboardSnapshot &snapshot)
{
    for (const ClipboardRepresentation &representation : snapshot.items.first().representations()) {
        if (representation.typeIdentifier == QLatin1String("public.utf8-plain-text"))
            return *representation.data();
    }
    return {};
}

QByteArrayList offeredTargets()
{
    QByteArrayList targets = xclipOut("TARGETS").split('\n');
    targets.removeAll(QByteArray());
    return targets;
}
} // namespace

class TestClipboardTextView : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::shared_ptr<X11ClipboardWatcher> m_watcher;
    std::unique_ptr<SystemClipboard> m_recorder;

    // Copies the whole text of the view as a user would, and waits until the copy is counted.
    void copyAll(ClipboardTextView &view)
    {
        const quint64 before = m_watcher->changeCount();
        view.selectAll();
        view.copy();
        QVERIFY(QTest::qWaitFor([&] { return m_watcher->changeCount() != before; }, 10000));
    }
    // The recorder's read of the change, on a worker while the GUI thread answers it.
    std::optional<ClipboardSnapshot> record()
    {
        QFuture<std::optional<ClipboardSnapshot>> read =
            QtConcurrent::run([this] { return m_recorder->readChange(ClipboardRules::defaultRules(), {}); });
        [&] { QVERIFY(QTest::qWaitFor([&] { return read.isFinished(); }, 20000)); }();
        return read.result();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("settings.json")));
        m_watcher = std::make_shared<X11ClipboardWatcher>();
        QVERIFY(m_watcher->isValid());
        m_recorder = std::make_unique<SystemClipboard>(*m_defaults, m_watcher);
    }
    void cleanupTestCase()
    {
        m_recorder.reset();
        m_watcher.reset();
    }

    void concealsOnlyWhenSet_data()
    {
        QTest::addColumn<bool>("conceals");
        QTest::newRow("concealing") << true;
        QTest::newRow("plain") << false;
    }
    void concealsOnlyWhenSet()
    {
        QFETCH(bool, conceals);
        ClipboardTextView view(QStringLiteral("<p>secret <b>text</b></p>"));
        QVERIFY(!view.concealsClipboardWrites());
        view.setConcealsClipboardWrites(conceals);
        copyAll(view);

        const QByteArrayList targets = offeredTargets();
        for (const QByteArray &marker : markerTargets)
            QCOMPARE(targets.contains(marker), conceals);
        // The text and the rich text go out either way.
        QVERIFY(targets.contains("text/html"));
        QCOMPARE(xclipOut("UTF8_STRING"), QByteArray("secret text"));
        if (conceals) {
            QCOMPARE(xclipOut("org.nspasteboard.ConcealedType"), QByteArray());
            QCOMPARE(xclipOut("org.nspasteboard.TransientType"), QByteArray());
            QCOMPARE(xclipOut("x-kde-passwordManagerHint"), QByteArray("secret"));
        }

        // A concealed copy is consumed without recording; a plain one is recorded.
        const std::optional<ClipboardSnapshot> snapshot = record();
        QCOMPARE(snapshot.has_value(), !conceals);
        if (snapshot)
            QCOMPARE(plainText(*snapshot), QByteArray("secret text"));
        QCOMPARE(m_recorder->baseline(), m_watcher->changeCount());
    }

    void turningConcealmentOffAppliesToTheNextCopy()
    {
        ClipboardTextView view;
        view.setPlainText(QStringLiteral("first"));
        view.setConcealsClipboardWrites(true);
        copyAll(view);
        QCOMPARE(record(), std::nullopt);

        view.setPlainText(QStringLiteral("second"));
        view.setConcealsClipboardWrites(false);
        copyAll(view);
        const auto snapshot = record();
        QVERIFY(snapshot);
        QCOMPARE(plainText(*snapshot), QByteArray("second"));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestClipboardTextView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipboardtextview.moc"
