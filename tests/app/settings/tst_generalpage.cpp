// The General page offscreen over the real settings model, with launch at login and the update
// checker as logging fakes: the retention picker over stored values of every kind, the update
// section with and without a feed, the reset's order (also when unregistering fails), and clearing
// the history: cancelled, escaped, confirmed over a temporary store, and refused by a store that
// cannot open.
#include "app/access/SnippetLibrary.h"
#include "app/settings/AppRecordingRulesModel.h"
#include "app/settings/GeneralPage.h"
#include "app/settings/KeycodeTypingAppsModel.h"
#include "app/settings/LoginItemToggle.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsResetButton.h"
#include "app/settings/UpdateViews.h"
#include "app/snippets/SnippetShortcuts.h"
#include "core/model/ClipboardPreferences.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeClipboardProvider.h"
#include "support/ScriptedSnippetLoads.h"
#include "support/SettingsPageRig.h"
#include "support/ShownText.h"
#include "support/TemporaryHistory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lumetra;

namespace {

// The one setting a test can fill in before the page is built.
const QString kPeriodKey = ClipboardPreferences::Key::historyPeriod;

// The page over a settings model of `history` (none: a history that is never used), shown offscreen.
struct GeneralPageFixture {
    // An invalid period leaves the key absent, and an empty feed gives a page without update
    // controls. The period is written before the model and the page are made, because the page
    // gets its first value from the settings while it is constructed.
    explicit GeneralPageFixture(std::shared_ptr<ClipboardHistory> history = {}, const QVariant &storedPeriod = {},
                                const QUrl &feed = {})
        : rig({}, feed)
    {
        if (storedPeriod.isValid())
            defaults.setValue(kPeriodKey, storedPeriod);
        // Both application models use the same settings file and data pool as the page, with fake
        // providers of their own, so no real clipboard is touched.
        model = std::make_unique<SettingsModel>(
            std::move(history),
            new AppRecordingRulesModel(std::make_shared<test::FakeClipboardProvider>(), {}, defaults, rig.pools.data,
                                       CancellationToken()),
            new KeycodeTypingAppsModel(defaults, std::make_shared<test::FakeClipboardProvider>(), rig.pools.data),
            &shortcuts, rig.pools.data);
        window.resize(600, 700);
        page = new GeneralPage(ClipboardPreferences::historyPeriod(defaults), model.get(), defaults, rig.services(),
                               CancellationToken(), &window);
        page->resize(window.size());
        // Shown even though the tests run offscreen: the confirmation is awaited as an exposed
        // window, and a message box counts as visible only once it is shown.
        window.show();
    }
    // The page uses the model through a plain pointer, so it goes first. The pool is then waited
    // for, and what its tasks posted is delivered while the settings and the rig still exist. A
    // test that has deleted the page itself sets the pointer to null, which makes the delete here
    // do nothing.
    ~GeneralPageFixture()
    {
        delete page;
        model.reset();
        rig.pools.data.waitForDone();
        QCoreApplication::sendPostedEvents();
    }
    // Opens the confirmation and waits for it.
    QMessageBox *confirmation()
    {
        page->clearHistoryButton()->click();
        QMessageBox *alert = page->clearConfirmation();
        // Null when no confirmation was opened or when it was not exposed in time, so a test can
        // check one pointer for both.
        return alert && QTest::qWaitForWindowExposed(alert) ? alert : nullptr;
    }
    // Finds a button by its visible text, the way a user would. Null when no button has this text
    // or when it is not a push button.
    static QPushButton *button(QMessageBox *alert, const QString &text)
    {
        for (QAbstractButton *button : alert->buttons()) {
            if (button->text() == text)
                return qobject_cast<QPushButton *>(button);
        }
        return nullptr;
    }

    // First member, so it is built before and destroyed after everything that uses its pools and
    // services.
    test::SettingsPageRig rig;
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    // The loads, the library and the shortcuts are declared in the order in which each needs the
    // one before it.
    test::ScriptedSnippetLoads loads;
    SnippetLibrary library{nullptr, loads.loader()};
    SnippetShortcuts shortcuts{&library, nullptr};
    std::unique_ptr<SettingsModel> model;
    QWidget window;
    // A child of the window, but deleted by the destructor ahead of it, so that it goes before the
    // model.
    GeneralPage *page = nullptr;
};

// A history whose store cannot open: its folder is taken by a file.
struct UnopenableHistory {
    // Puts an ordinary file named "data" where the store needs a folder. The file must exist
    // before the history is created. The history object is made all the same; the failure shows
    // when something asks the store to work.
    UnopenableHistory()
    {
        QFile blocker(folder.filePath(QStringLiteral("data")));
        if (blocker.open(QIODevice::WriteOnly))
            blocker.close();
        history = ClipboardHistory::create(std::make_shared<test::FakeClipboardProvider>(), ClipboardStorage::disk,
                                           test::temporaryHistoryOptions(folder));
    }
    // Declared before the history, so the folder is still there when the history is destroyed.
    QTemporaryDir folder;
    std::shared_ptr<ClipboardHistory> history;
};

} // namespace

// Each test builds its own page, settings and, where needed, history, so neither a stored value
// nor an open message box reaches the next test.
class TestGeneralPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theRetentionPicker_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        // An absent, unknown or wrongly typed value is shown as the default period of one year.
        QTest::newRow("absent") << QVariant() << "1 Year";
        QTest::newRow("no such period") << QVariant(QStringLiteral("fortnight")) << "1 Year";
        // A number where a text is expected: the type is wrong, not just the word.
        QTest::newRow("another type") << QVariant(qint64(7)) << "1 Year";
        QTest::newRow("three months") << QVariant(QStringLiteral("threeMonths")) << "3 Months";
    }

    void theRetentionPicker()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        GeneralPageFixture fixture({}, stored);
        QComboBox *picker = fixture.page->historyPeriodPicker();
        QCOMPARE(picker->currentText(), shown);
        QStringList titles;
        QStringList raws;
        // Collects the titles and the raw values side by side. The same position in both lists is
        // one entry, so "1 Week" at index 1 belongs to "oneWeek".
        for (int i = 0; i < picker->count(); ++i) {
            titles.append(picker->itemText(i));
            raws.append(picker->itemData(i).toString());
        }
        QCOMPARE(titles, (QStringList{"1 Day", "1 Week", "1 Month", "3 Months", "1 Year", "2 Years", "Unlimited"}));
        QCOMPARE(raws,
                 (QStringList{"oneDay", "oneWeek", "oneMonth", "threeMonths", "oneYear", "twoYears", "unlimited"}));
        // Showing wrote nothing; picking writes the raw value and nothing else.
        QCOMPARE(fixture.defaults.value(kPeriodKey), stored);
        QSignalSpy writes(&fixture.defaults, &UserDefaults::changed);
        // Setting the index from code does not emit activated(), which Qt reserves for a choice by
        // the user, so the test emits it by hand.
        picker->setCurrentIndex(1);
        Q_EMIT picker->activated(1);
        QCOMPARE(fixture.defaults.stringValue(kPeriodKey), QStringLiteral("oneWeek"));
        QCOMPARE(writes.count(), 1);
        // A write from elsewhere is shown.
        fixture.defaults.setString(kPeriodKey, QStringLiteral("unlimited"));
        QCOMPARE(picker->currentText(), QStringLiteral("Unlimited"));
    }

    void theUpdateSection_data()
    {
        QTest::addColumn<QUrl>("feed");
        QTest::newRow("without a feed") << QUrl();
        QTest::newRow("with a loopback feed") << QUrl(QStringLiteral("https://127.0.0.1:9/feed.json"));
    }

    void theUpdateSection()
    {
        QFETCH(QUrl, feed);
        GeneralPageFixture fixture({}, {}, feed);
        UpdatePreferences *updates = fixture.page->updatePreferences();
        // The section exists with and without a feed; what differs is its content.
        QVERIFY(updates);
        // Without a feed the note alone: no toggles that could never be used.
        QCOMPARE(updates->packageManagerNote() != nullptr, feed.isEmpty());
        QCOMPARE(updates->automaticChecksToggle() != nullptr, !feed.isEmpty());
        QCOMPARE(updates->automaticDownloadsToggle() != nullptr, !feed.isEmpty());
        QCOMPARE(updates->findChildren<QCheckBox *>().size(), feed.isEmpty() ? 0 : 2);
        // Without a feed there is nothing to check: no button at all.
        QCOMPARE(fixture.page->checkForUpdatesButton() != nullptr, !feed.isEmpty());
        if (!feed.isEmpty()) {
            QCOMPARE(fixture.page->checkForUpdatesButton()->text(), QStringLiteral("Check for Updates…"));
            // Not started: nothing can be checked yet.
            QVERIFY(!fixture.page->checkForUpdatesButton()->isEnabled());
            // The same button becomes enabled when the updater starts, without building the page
            // again.
            fixture.rig.updater->start();
            QVERIFY(fixture.page->checkForUpdatesButton()->isEnabled());
        }
        QCOMPARE(fixture.page->loginItemToggle()->checkBox()->text(), QStringLiteral("Launch at Login"));
        QCOMPARE(fixture.page->clearHistoryButton()->text(), QStringLiteral("Clear History…"));
        // Enabled although this fixture was given no history.
        QVERIFY(fixture.page->clearHistoryButton()->isEnabled());
    }

    void theResetInItsOrder_data()
    {
        QTest::addColumn<bool>("unregistrationFails");
        QTest::newRow("launch at login off") << false;
        QTest::newRow("unregistering fails") << true;
    }

    void theResetInItsOrder()
    {
        QFETCH(bool, unregistrationFails);
        // Starts from a value other than the default, so that the reset has a period to change and
        // the log shows the write.
        GeneralPageFixture fixture({}, QStringLiteral("oneDay"));
        // The reason contains markup on purpose, for the check of how the alert displays it.
        if (unregistrationFails)
            fixture.rig.loginItem->failWith = QStringLiteral("Permission denied: ") + test::markupName();
        // The fakes write to this list too. With the settings' changes added to it, the order
        // between the login item, the settings and the updater can be compared in one place.
        QStringList &log = fixture.rig.log;
        // Connected after the fixture stored "oneDay", so the log begins with the reset itself.
        QObject::connect(&fixture.defaults, &UserDefaults::changed, &fixture.window, [&](const QString &key) {
            log.append(key + QLatin1Char(' ') + fixture.defaults.value(key).toString());
        });
        SettingsResetButton *reset = fixture.page->findChild<SettingsResetButton *>();
        QVERIFY(reset);
        QCOMPARE(reset->button()->text(), QStringLiteral("Restore Defaults"));
        reset->button()->click();
        // Every step runs, one after another, whatever the first one did.
        QCOMPARE(log, (QStringList{"loginItem off", "historyPeriod oneYear", "downloads off", "refresh", "checks off",
                                   "refresh"}));
        QCOMPARE(fixture.page->historyPeriodPicker()->currentText(), QStringLiteral("1 Year"));
        // No feed here: the update flags are reset all the same, with no toggles to show them.
        QCOMPARE(fixture.page->updatePreferences()->automaticChecksToggle(), nullptr);
        // A failed unregistration shows the toggle's own alert; no confirmation was asked for.
        if (unregistrationFails) {
            QTRY_VERIFY(fixture.page->loginItemToggle()->alert());
            QMessageBox *alert = fixture.page->loginItemToggle()->alert();
            const QString reason = QStringLiteral("Permission denied: ") + test::markupName();
            QCOMPARE(alert->informativeText(), reason);
            // The system's reason may name a file: shown as written, never as markup.
            const QString wrong = test::literallyShown(alert, reason);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        } else {
            QVERIFY(!fixture.page->loginItemToggle()->alert());
        }
        QVERIFY(!fixture.page->clearConfirmation());
    }

    void theConfirmation()
    {
        GeneralPageFixture fixture;
        QMessageBox *alert = fixture.confirmation();
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Clear all clipboard history?"));
        QCOMPARE(alert->informativeText(),
                 QStringLiteral("History items will be deleted and cannot be recovered. Saved snippets will be kept."));
        // Blocks the window it belongs to and leaves the application's other windows usable.
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        QCOMPARE(alert->windowType(), Qt::Dialog);
        QVERIFY(!(alert->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // Wide enough for its message: the sentence does not wrap after a few words.
        const auto *message = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(message);
        QVERIFY2(message->width() >= 320, qPrintable(QString::number(message->width())));
        QCOMPARE(alert->buttons().size(), 2);
        QPushButton *clear = GeneralPageFixture::button(alert, QStringLiteral("Clear History"));
        QPushButton *cancel = GeneralPageFixture::button(alert, QStringLiteral("Cancel"));
        QVERIFY(clear && cancel);
        QCOMPARE(alert->buttonRole(clear), QMessageBox::DestructiveRole);
        QCOMPARE(alert->buttonRole(cancel), QMessageBox::RejectRole);
        // Without an explicit check, a change of the buttons' roles could leave Escape doing
        // nothing, or something other than cancelling.
        QCOMPARE(alert->escapeButton(), cancel);
        // Closes the box through its harmless button, so nothing is cleared while the fixture is
        // taken down.
        cancel->click();
    }

    void cancellingLeavesTheHistory_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Escape") << true;
    }

    void cancellingLeavesTheHistory()
    {
        QFETCH(bool, escape);
        test::TemporaryHistory history;
        // One entry, so that a clear started by mistake would be seen in the count at the end.
        history.addHistoryEntry(QStringLiteral("kept"));
        GeneralPageFixture fixture(history.history());
        QSignalSpy finished(fixture.page, &GeneralPage::clearFinished);
        QMessageBox *alert = fixture.confirmation();
        QVERIFY(alert);
        if (escape)
            QTest::keyClick(alert, Qt::Key_Escape);
        else
            GeneralPageFixture::button(alert, QStringLiteral("Cancel"))->click();
        // The page forgets the confirmation once it has closed, so a null pointer here means that
        // the answer was handled.
        QTRY_VERIFY(!fixture.page->clearConfirmation());
        // Nothing started: the store is as it was.
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 0);
        QCOMPARE(history.historyRecords().size(), 1);
    }

    void confirmingClearsTheHistoryAndKeepsTheSnippets()
    {
        test::TemporaryHistory history;
        history.addHistoryEntry(QStringLiteral("first"));
        history.addHistoryEntry(QStringLiteral("second"));
        const SnippetRecord snippet = history.saveSnippet(QStringLiteral("Kept"));
        // Taken before the clear, as the base for the revision numbers compared at the end, and
        // after the entries and the snippet are saved, so that their changes lie below it.
        const ClipboardChanges changes = history.history()->changes();
        QSignalSpy published(changes.updates.get(), &ClipboardRevisionStream::revisionAvailable);
        GeneralPageFixture fixture(history.history());
        QSignalSpy finished(fixture.page, &GeneralPage::clearFinished);
        GeneralPageFixture::button(fixture.confirmation(), QStringLiteral("Clear History"))->click();
        QTRY_COMPARE(finished.count(), 1);
        // The first emission's first argument: whether the clear succeeded.
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(history.historyRecords().isEmpty());
        QCOMPARE(history.snippets().size(), 1);
        QCOMPARE(history.snippets().first().id(), snippet.id());
        // One change of the history reaches the lists; success shows nothing.
        QTRY_COMPARE(published.count(), 1);
        // The signal says only that a revision is waiting; the revision itself has to be taken
        // from the stream.
        const std::optional<ClipboardRevision> revision = changes.updates->takeNext();
        QVERIFY(revision);
        // The history moved on by exactly one although two entries were deleted, so the clear is
        // published as one change. The snippets' number stands still, so their lists have no
        // reason to reload.
        QCOMPARE(revision->history, changes.revision.history + 1);
        QCOMPARE(revision->snippets, changes.revision.snippets);
        QVERIFY(!fixture.page->clearFailureAlert());
    }

    void aFailingStoreShowsTheAlert()
    {
        UnopenableHistory history;
        GeneralPageFixture fixture(history.history);
        QSignalSpy finished(fixture.page, &GeneralPage::clearFinished);
        GeneralPageFixture::button(fixture.confirmation(), QStringLiteral("Clear History"))->click();
        // The clear ends with a signal in the failing case too, now carrying false. By then the
        // alert is already there, so it can be read without waiting.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toBool(), false);
        QMessageBox *alert = fixture.page->clearFailureAlert();
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Couldn’t clear the clipboard history. Try again."));
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(alert->buttons().first()->text(), QStringLiteral("OK"));
        // Closing the alert makes the page forget it, as it does with the confirmation.
        alert->buttons().first()->click();
        QTRY_VERIFY(!fixture.page->clearFailureAlert());
    }

    void aClearOutlivesItsPage()
    {
        // The page goes while the clear runs: the clear ends all the same, and a failure is still
        // shown over the window.
        UnopenableHistory history;
        GeneralPageFixture fixture(history.history);
        GeneralPageFixture::button(fixture.confirmation(), QStringLiteral("Clear History"))->click();
        // Deleted straight after the click, before the event loop runs again, so the result of the
        // clear arrives when the page is gone. The exchange leaves a null pointer, so the fixture
        // does not delete the page twice.
        delete std::exchange(fixture.page, nullptr);
        // The page's accessor for the alert went with the page, so the alert is looked for among
        // the window's children, by its text, and must be visible.
        const auto failureShown = [&fixture] {
            const QList<QMessageBox *> alerts = fixture.window.findChildren<QMessageBox *>();
            return std::any_of(alerts.cbegin(), alerts.cend(), [](const QMessageBox *alert) {
                return alert->isVisible() &&
                       alert->text() == QStringLiteral("Couldn’t clear the clipboard history. Try again.");
            });
        };
        // Polled, since the failure comes back from the worker through the event loop.
        QTRY_VERIFY(failureShown());
    }
};

QTEST_MAIN(TestGeneralPage)
#include "tst_generalpage.moc"
