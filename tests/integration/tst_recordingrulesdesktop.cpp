// test-labels: desktop
// The Recording Rules page end to end: the real SystemClipboard and ClipboardHistory over an
// encrypted store in a throwaway folder record the copies of a small program of the test (this
// binary started again, owning CLIPBOARD), which an installed desktop entry names. The program is
// added through "Add Apps…" and set to Ignore (its copy is not recorded), to Save as Secure
// (recorded secure), then removed (the content rules alone apply again). A copy carrying the
// other-device marker follows the "Copies from other devices" row.
#include "app/capture/SystemClipboard.h"
#include "app/settings/AppPickerButton.h"
#include "app/settings/AppRecordingRulesModel.h"
#include "app/settings/RecordingRulesPage.h"
#include "app/settings/RecordingRulesRows.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/SourceAppIcons.h"
#include "core/history/ClipboardHistory.h"
#include "core/model/ClipboardPreferences.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "core/store/ClipboardStore.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11ClipboardWatcher.h"
#include "platform/x11/X11Connection.h"
#include "support/ClipboardOwner.h"
#include "support/IconFixture.h"
#include "support/ObservedClipboard.h"
#include "support/OffGuiThread.h"
#include "support/isolation/TestIsolation.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;
using test::ObservedClipboard;
using test::offGuiThread;

namespace {

const QString kOwnerId = QStringLiteral("org.lumetra.TestOwner");

// The owner program: one text item, with the other-device marker when asked.
int ownText(const QByteArray &text, bool remote)
{
    X11Markers markers;
    markers.remote = remote;
    return test::ownClipboard({X11Item{{{QStringLiteral("public.utf8-plain-text"), text}}}}, markers);
}

} // namespace

class TestRecordingRulesDesktop : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<X11Connection> m_keepAlive;
    std::shared_ptr<UserDefaults> m_settings;
    std::shared_ptr<X11ClipboardWatcher> m_watcher;
    std::shared_ptr<SystemClipboard> m_clipboard;
    std::shared_ptr<ObservedClipboard> m_source;
    std::shared_ptr<ClipboardHistory> m_history;
    std::unique_ptr<WorkerPools> m_pools;
    std::unique_ptr<SourceAppIcons> m_icons;
    std::unique_ptr<AppRecordingRulesModel> m_rules;
    std::unique_ptr<RecordingRulesPage> m_page;
    std::vector<std::unique_ptr<QProcess>> m_owners;
    qsizetype m_secureBefore = 0;

    // The program copies `text` (with the other-device marker when `remote`); waits until the
    // recorder has read it.
    void copyFromOwner(const QString &text, bool remote = false)
    {
        m_secureBefore = secureCount();
        const quint64 before = m_watcher->changeCount();
        auto process =
            test::startOwnerProcess({remote ? QStringLiteral("--own-remote") : QStringLiteral("--own-text"), text});
        QVERIFY(process);
        m_owners.push_back(std::move(process));
        QVERIFY(QTest::qWaitFor([&] { return m_watcher->changeCount() != before; }, 60000));
        const quint64 now = m_watcher->changeCount();
        QVERIFY(QTest::qWaitFor([&] { return m_source->readThrough() >= now; }, 60000));
        // Reads are recorded one after another: a marker copied next and stored means the copy
        // before it was recorded or dropped.
        const quint64 markerBefore = m_watcher->changeCount();
        m_owners.push_back(test::startXclip("UTF8_STRING", QByteArray("#after ") + text.toUtf8()));
        QVERIFY(QTest::qWaitFor([&] { return m_watcher->changeCount() != markerBefore; }, 60000));
        QVERIFY(QTest::qWaitFor([&] { return stored(QStringLiteral("#after ") + text).has_value(); }, 60000));
    }
    std::optional<ClipboardRecord> stored(const QString &title)
    {
        const QList<ClipboardRecord> all = offGuiThread([&] { return m_history->store()->history().historyRecords(); });
        for (const ClipboardRecord &record : all) {
            if (record.title == title)
                return record;
        }
        return std::nullopt;
    }
    qsizetype secureCount()
    {
        const QList<ClipboardRecord> all = offGuiThread([&] { return m_history->store()->history().historyRecords(); });
        return std::count_if(all.cbegin(), all.cend(), [](const ClipboardRecord &r) { return r.isSecure; });
    }
    // Whether the last copy, of `text`, was recorded, and whether secure. A secure entry shows no
    // title of its content: it is told by the count of secure entries, which only that copy can
    // have changed (the markers are never secure).
    std::optional<bool> recordedSecure(const QString &text)
    {
        if (stored(text))
            return false;
        if (secureCount() > m_secureBefore)
            return true;
        return std::nullopt;
    }
    AppRecordingSettingsRow *ownerRow() const
    {
        for (AppRecordingSettingsRow *row : m_page->appRows()) {
            if (row->app().bundleID == kOwnerId)
                return row;
        }
        return nullptr;
    }
    static void choose(RecordingModePicker *picker, RecordingMode mode)
    {
        const int index = picker->findData(QVariant::fromValue(mode));
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Its installed applications are found through XDG_DATA_HOME, which test mode would ignore.
        test::useEnvironmentStandardPaths();
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X server");
        QVERIFY(m_dir.isValid());
        m_keepAlive = std::make_unique<X11Connection>();
        QVERIFY(m_keepAlive->isValid());
        // The program's desktop entry, with an icon: its copies are this application's.
        const QString data = m_dir.filePath(QStringLiteral("data"));
        QVERIFY(test::writePngIcon(data + QStringLiteral("/owner.png"), 64, QColor(0x22, 0x88, 0x44)));
        QVERIFY(QDir().mkpath(data + QStringLiteral("/applications")));
        QFile entry(data + QStringLiteral("/applications/") + kOwnerId + QStringLiteral(".desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write(
            QStringLiteral("[Desktop Entry]\nType=Application\nName=Test Owner\nExec=%1 --own-text\nIcon=%2\n")
                .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName(), data + QStringLiteral("/owner.png"))
                .toUtf8());
        entry.close();
        // xclip, which copies the markers, is an application of its own (without one its copies
        // would be given to the active window's application).
        QFile xclip(data + QStringLiteral("/applications/org.example.Xclip.desktop"));
        QVERIFY(xclip.open(QIODevice::WriteOnly));
        xclip.write("[Desktop Entry]\nType=Application\nName=Clip Tool\nExec=xclip -o\n");
        xclip.close();
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_dir.filePath(QStringLiteral("none"))));

        auto key = std::make_shared<InMemoryDatabaseKeyProvider>();
        key->setStoredKey(crypto::SecureBytes(QByteArray(32, '\x5a')));
        ClipboardDatabaseConfiguration configuration;
        configuration.url = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("store/clipboard.db")));
        configuration.keyProvider = key;
        configuration.temporaryFiles = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("Lumetra Files")));
        m_settings = std::make_shared<UserDefaults>(m_dir.filePath(QStringLiteral("settings.json")));
        m_watcher = std::make_shared<X11ClipboardWatcher>();
        m_clipboard = std::make_shared<SystemClipboard>(*m_settings, m_watcher);
        m_source = std::make_shared<ObservedClipboard>(m_clipboard);
        m_history = ClipboardHistory::create(m_source, ClipboardStorage::disk, {configuration, m_settings, {}, {}});
        const quint64 atStart = m_watcher->changeCount();
        offGuiThread([&] { m_history->startRecording(0.5); });
        QVERIFY(QTest::qWaitFor([&] { return m_source->readThrough() >= atStart; }, 60000));

        m_pools = std::make_unique<WorkerPools>();
        m_icons = std::make_unique<SourceAppIcons>(
            *m_pools, CancellationToken(), SourceAppIcons::desktopLoader(m_clipboard->desktopEntries(), QString()));
        // No application rules to begin with.
        m_rules = std::make_unique<AppRecordingRulesModel>(m_clipboard, AppRecordingRules(), *m_settings, m_pools->data,
                                                           CancellationToken());
        SettingsPageServices services;
        services.pools = m_pools.get();
        services.entries = m_clipboard->desktopEntries();
        services.icons = m_icons.get();
        m_page = std::make_unique<RecordingRulesPage>(QByteArray(), m_rules.get(), *m_settings, services,
                                                      CancellationToken());
        m_page->resize(600, 600);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    }

    void cleanupTestCase()
    {
        m_page.reset();
        m_rules.reset();
        if (m_history)
            offGuiThread([&] { m_history->stopRecording(); });
        m_history.reset();
        for (auto &process : m_owners)
            test::stopProcess(process);
        m_icons.reset();
        m_pools.reset();
    }

    void theProgramIsAddedThroughThePicker()
    {
        AppPickerButton *picker = m_page->pickerButton();
        picker->present();
        QTRY_VERIFY_WITH_TIMEOUT(picker->dialog() && picker->dialog()->isVisible(), 30000);
        AppPickerDialog *dialog = picker->dialog();
        QListView *list = dialog->list();
        int row = -1;
        for (int i = 0; i < dialog->model()->rowCount(); ++i) {
            if (dialog->model()->entryAt(i).id == kOwnerId)
                row = i;
        }
        QVERIFY(row >= 0);
        list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
        QSignalSpy handled(picker, &AppPickerButton::choiceHandled);
        dialog->addButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 30000);
        QCOMPARE(m_rules->rules(), (AppRecordingRules{{kOwnerId, RecordingMode::secure}}));
        QTRY_VERIFY_WITH_TIMEOUT(ownerRow(), 30000);
        QCOMPARE(ownerRow()->nameLabel()->text(), QStringLiteral("Test Owner"));
    }

    void ignoredItsCopyIsNotRecorded()
    {
        QVERIFY(ownerRow());
        choose(ownerRow()->picker(), RecordingMode::ignore);
        QCOMPARE(ClipboardPreferences::loadAppRecordingRules(*m_settings).value(kOwnerId), RecordingMode::ignore);
        copyFromOwner(QStringLiteral("ignored copy"));
        QVERIFY(!recordedSecure(QStringLiteral("ignored copy")).has_value());
    }

    void secureItsCopyIsRecordedSecure()
    {
        QVERIFY(ownerRow());
        choose(ownerRow()->picker(), RecordingMode::secure);
        copyFromOwner(QStringLiteral("secure copy"));
        QCOMPARE(recordedSecure(QStringLiteral("secure copy")), std::optional<bool>(true));
    }

    void removedTheContentRulesApplyAgain()
    {
        QVERIFY(ownerRow());
        ownerRow()->removeButton()->click();
        QVERIFY(m_rules->rules().isEmpty());
        QTRY_VERIFY(m_page->emptyState());
        copyFromOwner(QStringLiteral("plain copy"));
        QCOMPARE(recordedSecure(QStringLiteral("plain copy")), std::optional<bool>(false));
    }

    void aCopyFromAnotherDeviceFollowsItsRow_data()
    {
        QTest::addColumn<RecordingMode>("mode");
        QTest::addColumn<QString>("text");
        // -1 not recorded, 0 recorded, 1 recorded secure.
        QTest::addColumn<int>("recorded");
        QTest::newRow("ignore") << RecordingMode::ignore << "remote ignored" << -1;
        QTest::newRow("secure") << RecordingMode::secure << "remote secure" << 1;
        QTest::newRow("normal") << RecordingMode::normal << "remote normal" << 0;
    }

    void aCopyFromAnotherDeviceFollowsItsRow()
    {
        QFETCH(RecordingMode, mode);
        QFETCH(QString, text);
        QFETCH(int, recorded);
        ContentRecordingSettingsRow *row = m_page->contentRows().first();
        QCOMPARE(row->rule(), ContentRecordingRule::universalClipboard);
        choose(row->picker(), mode);
        copyFromOwner(text, true);
        const std::optional<bool> secure = recordedSecure(text);
        QCOMPARE(secure ? int(*secure) : -1, recorded);
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--own-text") {
        QCoreApplication app(argc, argv);
        return ownText(QByteArray(argv[2]), false);
    }
    if (argc == 3 && QByteArray(argv[1]) == "--own-remote") {
        QCoreApplication app(argc, argv);
        return ownText(QByteArray(argv[2]), true);
    }
    QApplication app(argc, argv);
    TestRecordingRulesDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recordingrulesdesktop.moc"
