// test-labels: x11
// "Copy" in the share menu through the real system clipboard: another X client reads the items,
// and a secure entry's copy offers the concealed and transient markers and KDE's password-manager
// hint, so that other clipboard tools keep no copy of it.
#include "app/capture/SystemClipboard.h"
#include "app/clipboard/ClipboardSharePicker.h"
#include "app/tasks/WorkerPool.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/TypeIdentifiers.h"
#include "platform/x11/X11ClipboardTypes.h"
#include "platform/x11/X11ClipboardWatcher.h"
#include "support/ClipboardOwner.h"
#include "support/FakeDesktopHandoff.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace lumetra;
using test::xclipOut;

class TestShareCopy : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    WorkerPools m_pools;
    CancellationSource m_lifetime;
    std::unique_ptr<UserDefaults> m_defaults;
    // Owns the clipboard for as long as the test reads it.
    std::shared_ptr<SystemClipboard> m_clipboard;

    // Shares the items and chooses "Copy" in the menu; returns when the copy was written.
    void copy(const QList<ClipboardShareItem> &items, bool secure)
    {
        if (!m_clipboard) {
            m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("settings.json")));
            m_clipboard = std::make_shared<SystemClipboard>(*m_defaults, std::make_shared<X11ClipboardWatcher>());
        }
        QWidget host;
        host.resize(200, 100);
        host.show();
        std::optional<ClipboardSharing> bound = ClipboardSharing{items, secure};
        ClipboardSharePicker::Binding binding;
        binding.get = [&] { return bound; };
        binding.set = [&](std::optional<ClipboardSharing> value) { bound = std::move(value); };
        QStringList failures;
        ClipboardSharePicker picker(
            &host, binding, ClipboardSharePicker::Services{m_clipboard, std::make_shared<test::FakeDesktopHandoff>()},
            m_pools, m_lifetime.token());
        QObject::connect(&picker, &ClipboardSharePicker::entryFailed, &picker,
                         [&](const QString &sentence) { failures.append(sentence); });
        picker.update();
        QMenu *menu = picker.menu();
        QVERIFY(menu);
        QSignalSpy finished(&picker, &ClipboardSharePicker::entryFinished);
        menu->setActiveAction(menu->actions().at(0));
        QCOMPARE(menu->activeAction()->text(), QStringLiteral("Copy"));
        QTest::keyClick(menu, Qt::Key_Return);
        QVERIFY(finished.wait(20000));
        QVERIFY(!bound);
        QCOMPARE(failures, QStringList());
    }

private Q_SLOTS:
    void secureCopyCarriesTheMarkers_data()
    {
        QTest::addColumn<bool>("secure");
        QTest::newRow("secure") << true;
        QTest::newRow("not secure") << false;
    }
    void secureCopyCarriesTheMarkers()
    {
        QFETCH(bool, secure);
        copy({ClipboardShareItem::text(QStringLiteral("hunter2")),
              ClipboardShareItem::url(QUrl(QStringLiteral("https://example.org/")))},
             secure);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(xclipOut("UTF8_STRING"), QByteArray("hunter2\nhttps://example.org/"));
        QCOMPARE(xclipOut("text/uri-list"), QByteArray("https://example.org/\r\n"));
        QByteArrayList targets = xclipOut("TARGETS").split('\n');
        QCOMPARE(targets.contains(kConcealedType.toLatin1()), secure);
        QCOMPARE(targets.contains(kTransientType.toLatin1()), secure);
        QCOMPARE(targets.contains(QByteArray(x11KdePasswordHint)), secure);
        if (secure)
            QCOMPARE(xclipOut(x11KdePasswordHint), QByteArray("secret"));
    }
};

QTEST_MAIN(TestShareCopy)
#include "tst_sharecopy.moc"
