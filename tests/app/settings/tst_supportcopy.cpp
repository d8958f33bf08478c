// test-labels: x11
// "Copy Details" on the Support page through the application's real clipboard: another X client
// reads exactly the details as text, the owner offers no marker targets, and the recorder that
// made the write does not record it.
#include "app/capture/SystemClipboard.h"
#include "app/settings/SupportPage.h"
#include "app/tasks/WorkerPool.h"
#include "core/model/ClipboardRules.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11ClipboardWatcher.h"
#include "support/ClipboardOwner.h"
#include "support/FakeDesktopHandoff.h"

#include <QFuture>
#include <QGuiApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

using namespace lumetra;

class TestSupportCopy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void anotherClientReadsTheDetails()
    {
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "needs an X server");
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
        auto watcher = std::make_shared<X11ClipboardWatcher>();
        QVERIFY(watcher->isValid());
        auto clipboard = std::make_shared<SystemClipboard>(defaults, watcher);
        WorkerPools pools;
        // Details with characters beyond ASCII.
        SupportDetails details;
        details.appVersion = QStringLiteral("1.2.3");
        details.appBuild = QStringLiteral("v1.2.3-4-g1a2b3c");
        details.system = QStringLiteral("Débian GNU/Linux 12 (bookworm), kernel 6.1.0, X11");
        details.architecture = QStringLiteral("x86_64");
        {
            SupportPage page({std::make_shared<test::FakeDesktopHandoff>(), clipboard, &pools, {}}, {}, details);
            QSignalSpy finished(&page, &SupportPage::copyFinished);
            page.copyButton()->click();
            QVERIFY(finished.wait(20000));
            QCOMPARE(finished.at(0).at(0).toBool(), true);
        }

        QCOMPARE(QString::fromUtf8(test::xclipOut("UTF8_STRING")), details.text());
        const QByteArrayList targets = test::offeredTargets();
        QVERIFY(targets.contains("UTF8_STRING"));
        for (const QByteArray &target : targets)
            QVERIFY2(!target.startsWith("org.nspasteboard.") && !target.startsWith("x-kde-passwordManagerHint") &&
                         !target.startsWith("com.apple."),
                     target.constData());

        // Our own write: the recorder consumes it without a change to record.
        QFuture<std::optional<ClipboardSnapshot>> read =
            QtConcurrent::run([clipboard] { return clipboard->readChange(ClipboardRules::defaultRules(), {}); });
        QVERIFY(QTest::qWaitFor([&] { return read.isFinished(); }, 20000));
        QCOMPARE(read.result(), std::nullopt);
        QCOMPARE(clipboard->baseline(), watcher->changeCount());
        pools.data.waitForDone();
    }
};

QTEST_MAIN(TestSupportCopy)
#include "tst_supportcopy.moc"
