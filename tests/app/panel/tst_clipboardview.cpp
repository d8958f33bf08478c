// The clipboard view over a clipboard model on a temporary store, offscreen: which screen shows for
// the storage's state and what exists on it, the failures that offer the reset and those that do
// not, the unavailable screen's keys and recovery (the folder choice's ordering, cancelling it), the
// two confirmations, the ready screen's header, list width and detail area, its status line for a
// full disk, the keys that reach it (type-to-search, Return, Escape, a locked item, the keyboard's
// context menu), the info popover on a selection change, the Ctrl-alone flag, the shortcut bindings
// that live with the ready screen, the placeholder's unlock awaited to its end, and an unlocked
// secure entry's preview kept by the screen's keyed refresh.
#include "app/access/EmbeddedFingerprintCue.h"
#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/access/SecureItemLockedView.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/detail/ClipboardDetailView.h"
#include "app/panel/ClipboardListModel.h"
#include "app/panel/ClipboardListView.h"
#include "app/panel/ClipboardPresentationModifier.h"
#include "app/panel/ClipboardReadyScreen.h"
#include "app/panel/ClipboardSearchField.h"
#include "app/panel/ClipboardShortcutBindings.h"
#include "app/panel/ClipboardView.h"
#include "app/tasks/Job.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/ui/PanelStyle.h"
#include "core/history/ClipboardOutputPreparation.h"
#include "core/store/ClipboardStorageError.h"
#include "platform/secrets/SecretServiceStore.h"
#include "platform/settings/UserDefaults.h"
#include "support/AwaitTask.h"
#include "support/CoroutineGate.h"
#include "support/FakeTelemetry.h"
#include "support/ItemActions.h"
#include "support/OffGuiThread.h"
#include "support/ShownText.h"
#include "support/TemporaryHistory.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace lumetra;
using Recovery = ClipboardModel::Recovery;
using Screen = ClipboardView::Screen;
using Presentation = ClipboardStateCoordinator::Presentation;

namespace {

constexpr int clipboardViewTimeout = 30000;

enum class Opening { succeeds, failsBeforeTheStore, waitsForTheGate };

// Fails with `failure` before the store opened, or succeeds (once `gate` opens, when it waits).
QCoro::Task<> prepare(Opening opening, ClipboardStorageError failure, test::CoroutineGate *gate, CancellationToken)
{
    if (opening == Opening::failsBeforeTheStore)
        throw failure;
    if (opening == Opening::waitsForTheGate)
        co_await test::passGate(gate);
}

QCoro::Task<> noReset(QUrl, CancellationToken)
{
    co_return;
}

QCoro::Task<std::optional<QUrl>> gatedChooser(test::CoroutineGate *gate, int *calls)
{
    ++*calls;
    co_await test::passGate(gate);
    co_return std::nullopt;
}

QCoro::Task<> open(ClipboardModel *model, CancellationToken token)
{
    co_await model->openStorage(std::chrono::nanoseconds::zero(), token);
}

// A clipboard model on a temporary store whose protected entries cost no prompt, and the view on it
// in a window of the panel's default size.
struct ClipboardViewFixture {
    test::TemporaryHistory store{ClipboardStorage::inMemory, [](std::stop_token) {}};
    test::CoroutineGate storageGate;
    UserDefaults defaults;
    std::shared_ptr<test::FakeTelemetryBackend> backend = std::make_shared<test::FakeTelemetryBackend>();
    AppTelemetry telemetry;
    test::ItemActions handlerItems;
    ItemActionHandler &handler = handlerItems.handler;
    CancellationSource lifetime;
    ClipboardModel model;
    QList<bool> hides;
    int retries = 0;
    QWidget window;
    ClipboardView *view = nullptr;

    ClipboardViewFixture(WorkerPools &pools, const QString &settings, Opening opening,
                         const ClipboardStorageError &failure = ClipboardStorageError::inUse())
        : defaults(settings), telemetry(defaults, backend), handlerItems(store.history(), pools, telemetry),
          model({std::bind_front(&prepare, opening, failure, &storageGate), &noReset, [] { return false; }},
                store.history(), handler, handlerItems.library, handlerItems.session, new ClipboardStateCoordinator,
                new ClipboardSearchModel(ClipboardDataSource::history,
                                         loadResultsAfterLibraryClosure(
                                             &handlerItems.library, loadResultsClosure(ClipboardDataSource::history,
                                                                                       store.history(), &pools.data)),
                                         loadDetailsClosure(store.history(), &pools.data), telemetry, lifetime.token()),
                pools, telemetry, lifetime.token())
    {
        QObject::connect(&model, &ClipboardModel::retryStorageRequested, &model, [this] { ++retries; });
    }

    // The view is made inside the window, or (`inWindow` false) on its own and put there after.
    void makeView(WorkerPools &pools, bool inWindow = true)
    {
        ClipboardView::Services services{
            ClipboardDetailServices::over(ClipboardOutputPreparation(store.history()->configuration()), pools.data,
                                          lifetime.token(), nullptr),
            nullptr,
            lifetime.token(),
            &pools,
            &telemetry,
            {},
            &handlerItems.session};
        view = new ClipboardView(
            &model, services, [this](bool clear) { hides.append(clear); }, inWindow ? &window : nullptr);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window.resize(900, 560);
    }

    void show()
    {
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    // Opens the storage and waits until the history's results are on display.
    void openStorage()
    {
        startJob(lifetime.token(), &open, &model);
        QTRY_VERIFY_WITH_TIMEOUT(model.storageLifecycle().kind != ClipboardModel::StorageLifecycle::Kind::preparing,
                                 clipboardViewTimeout);
        if (model.storageLifecycle().kind == ClipboardModel::StorageLifecycle::Kind::ready)
            QTRY_VERIFY_WITH_TIMEOUT(!model.search()->isQueryInFlight(), clipboardViewTimeout);
    }

    ClipboardReadyScreen *ready() const { return view->readyScreen(); }

    // The first row selected with its details on display.
    void selectFirstRow()
    {
        QVERIFY(!model.search()->items().isEmpty());
        model.search()->select(model.search()->items().first().record());
        QTRY_VERIFY_WITH_TIMEOUT(!model.search()->isLoadingSelection() && model.search()->selectedDetails(),
                                 clipboardViewTimeout);
    }
};

// The key combinations the window's shortcut bindings carry.
QSet<QKeyCombination> boundOn(const QWidget &window)
{
    QSet<QKeyCombination> combinations;
    for (const ClipboardShortcutBindings *bindings : window.findChildren<ClipboardShortcutBindings *>()) {
        for (const QAction *action : bindings->actions())
            combinations.insert(action->shortcut()[0]);
    }
    return combinations;
}

QStringList buttonTexts(const QMessageBox *box)
{
    QStringList texts;
    for (const QAbstractButton *button : box->buttons())
        texts.append(button->text());
    return texts;
}

} // namespace

class TestClipboardView : public QObject {
    Q_OBJECT

    WorkerPools m_pools;
    QTemporaryDir m_folder;
    int m_settings = 0;

    QString settings() { return m_folder.filePath(QStringLiteral("settings-%1.json").arg(++m_settings)); }

private Q_SLOTS:
    void screensFollowTheStorage()
    {
        ClipboardViewFixture fixture(m_pools, settings(), Opening::failsBeforeTheStore);
        fixture.makeView(m_pools);
        fixture.show();
        // Opening: no header, list, detail pane or field exist.
        QCOMPARE(fixture.view->screen(), Screen::opening);
        QVERIFY(!fixture.ready());
        QVERIFY(fixture.view->findChildren<ClipboardListView *>().isEmpty());
        QVERIFY(fixture.view->findChildren<ClipboardSearchField *>().isEmpty());
        QVERIFY(fixture.view->findChildren<ClipboardDetailView *>().isEmpty());
        QVERIFY(fixture.view->findChildren<ClipboardPresentationModifier *>().isEmpty());
        // Escape hides the panel with the query cleared.
        QTest::keyClick(fixture.view, Qt::Key_Escape);
        QCOMPARE(fixture.hides, QList<bool>{true});

        fixture.openStorage();
        QCOMPARE(fixture.view->screen(), Screen::unavailable);
        QVERIFY(fixture.view->findChildren<ClipboardListView *>().isEmpty());
        QVERIFY(fixture.view->findChildren<ClipboardSearchField *>().isEmpty());
        QVERIFY(fixture.view->findChildren<ClipboardPresentationModifier *>().isEmpty());
        QCOMPARE(fixture.view->unavailableState()->title(), QStringLiteral("Clipboard History Unavailable"));
        QCOMPARE(fixture.view->unavailableState()->description(), ClipboardStorageError::inUse().description());
        QVERIFY(fixture.view->retryButton()->isVisible());
        QVERIFY(fixture.view->resetButton()->isVisible());
        QCOMPARE(fixture.view->resetButton()->text(), QStringLiteral("Save Copy && Reset…")); // no mnemonic
        QVERIFY(!fixture.view->resettingProgress()->isVisible());
        // Return presses Retry wherever the focus is on the screen; Escape hides.
        fixture.view->resetButton()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(fixture.retries, 1);
        QTest::keyClick(fixture.view, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(fixture.retries, 2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(fixture.hides, QList<bool>({true, true}));
        QTest::mouseClick(fixture.view->retryButton(), Qt::LeftButton);
        QCOMPARE(fixture.retries, 3);
    }

    // The reset is offered for a key that is missing or invalid, never for a keyring that is locked
    // or does not answer (its key may be fine: Retry asks for the unlock again) nor for a full disk.
    void resetOnlyWhereItMends_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("reset");
        QTest::newRow("key missing") << "keyMissing" << true;
        QTest::newRow("key invalid") << "invalidKey" << true;
        QTest::newRow("database damaged") << "unavailable" << true;
        QTest::newRow("keyring locked") << "locked" << false;
        QTest::newRow("keyring not answering") << "timedOut" << false;
        QTest::newRow("disk full") << "outOfSpace" << false;
    }

    void resetOnlyWhereItMends()
    {
        QFETCH(QString, failure);
        QFETCH(bool, reset);
        const QHash<QString, ClipboardStorageError> failures{
            {QStringLiteral("keyMissing"), ClipboardStorageError::keyMissing()},
            {QStringLiteral("invalidKey"), ClipboardStorageError::invalidKey()},
            {QStringLiteral("unavailable"), ClipboardStorageError::unavailable()},
            {QStringLiteral("locked"), ClipboardStorageError::keychain(SecretStoreError::lockedCode)},
            {QStringLiteral("timedOut"), ClipboardStorageError::keychain(SecretServiceStore::timedOutCode())},
            {QStringLiteral("outOfSpace"), ClipboardStorageError::outOfSpace()}};
        QVERIFY(failures.contains(failure));
        const ClipboardStorageError error = *failures.constFind(failure);
        ClipboardViewFixture fixture(m_pools, settings(), Opening::failsBeforeTheStore, error);
        fixture.makeView(m_pools);
        fixture.show();
        fixture.openStorage();
        QCOMPARE(fixture.view->screen(), Screen::unavailable);
        QCOMPARE(fixture.view->unavailableState()->description(), error.description());
        QVERIFY(fixture.view->retryButton()->isVisible());
        QCOMPARE(fixture.view->resetButton()->isVisible(), reset);
        // No confirmation can be brought up where no reset is offered.
        fixture.model.setResetConfirmation(true);
        QCOMPARE(fixture.model.storageLifecycle().recovery, reset ? Recovery::confirming : Recovery::idle);
        QCOMPARE(fixture.view->resetConfirmation() != nullptr, reset);
        fixture.model.setResetConfirmation(false);
        QTest::keyClick(fixture.view, Qt::Key_Return);
        QCOMPARE(fixture.retries, 1);
    }

    // The status line under the header says copies fail for a full disk while the model says so,
    // also on a ready screen made while it does.
    void recordingStatusFollowsTheDisk()
    {
        ClipboardViewFixture fixture(m_pools, settings(), Opening::succeeds);
        fixture.model.setDiskFull(true);
        fixture.makeView(m_pools);
        fixture.show();
        fixture.openStorage();
        QLabel *status = fixture.ready()->recordingStatus();
        QVERIFY(status->isVisible());
        QCOMPARE(status->text(), QStringLiteral("Lumetra can’t record copies: the disk is full."));
        QCOMPARE(status->textFormat(), Qt::PlainText);
        fixture.model.setDiskFull(false);
        QVERIFY(!status->isVisible());
        fixture.model.setDiskFull(true);
        QVERIFY(status->isVisible());
    }

    void readyScreenLayout()
    {
        ClipboardViewFixture fixture(m_pools, settings(), Opening::succeeds);
        fixture.store.addHistoryEntry(QStringLiteral("first"));
        fixture.store.addHistoryEntry(QStringLiteral("second"));
        fixture.makeView(m_pools);
        fixture.show();
        fixture.openStorage();
        QCOMPARE(fixture.view->screen(), Screen::ready);
        ClipboardReadyScreen *ready = fixture.ready();
        QVERIFY(ready);
        // History mode: the field, then the snippets button, with their texts.
        QCOMPARE(ready->headerWidgets(),
                 QList<QWidget *>({ready->searchField(), static_cast<QWidget *>(ready->snippetsButton())}));
        QVERIFY(!ready->backButton());
        QVERIFY(!ready->newSnippetButton());
        QCOMPARE(ready->searchField()->placeholderText(), QStringLiteral("Search history and snippets…"));
        QCOMPARE(ready->searchField()->symbol(), QStringLiteral("magnifyingglass"));
        QCOMPARE(ready->searchField()->model(), fixture.model.search());
        QCOMPARE(ready->snippetsButton()->accessibleName(), QStringLiteral("Snippets"));
        QCOMPARE(ready->snippetsButton()->toolTip(), QStringLiteral("Browse and manage saved snippets (Ctrl+L)"));
        QVERIFY(ready->snippetsButton()->shortcut().isEmpty());

        // The list keeps its width at every size; only the detail area changes. The window cannot
        // get smaller than its content allows, which grows once the first row's details are shown.
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.model.search()->isLoadingSelection(), clipboardViewTimeout);
        for (const QSize wanted : {QSize(900, 560), QSize(620, 400), QSize(1400, 900), QSize(500, 300)}) {
            const QSize size = wanted.expandedTo(fixture.window.minimumSizeHint());
            fixture.window.resize(size);
            QTRY_COMPARE(fixture.window.size(), size);
            QCOMPARE(ready->listView()->width(), ClipboardReadyScreen::listWidth);
        }

        // Nothing selected: the empty preview; a selection: the details; previews off: unavailable.
        fixture.model.search()->select(std::nullopt);
        QTRY_COMPARE(ready->detail(), ClipboardReadyScreen::Detail::nothingSelected);
        QCOMPARE(ready->detailState()->title(), QStringLiteral("Clipboard Preview"));
        QCOMPARE(ready->detailState()->description(),
                 QStringLiteral("Select a history item or snippet to preview it."));
        fixture.selectFirstRow();
        QCOMPARE(ready->detail(), ClipboardReadyScreen::Detail::details);
        QCOMPARE(ready->detailView()->inputs()->item.title(), fixture.model.search()->selectedDetails()->title());
        fixture.model.setPreviewsActive(false);
        QCOMPARE(ready->detail(), ClipboardReadyScreen::Detail::unavailable);
        QCOMPARE(ready->detailState()->title(), QStringLiteral("Preview Unavailable"));
        QCOMPARE(ready->detailState()->description(), QStringLiteral("Select another item or try again."));

        // Leaving the ready screen takes header, list and field with it.
        QList<bool> readyWhileOpening;
        connect(&fixture.model, &ClipboardModel::storageLifecycleChanged, this, [&] {
            if (fixture.view->screen() == Screen::opening)
                readyWhileOpening.append(fixture.ready() ||
                                         !fixture.view->findChildren<ClipboardListView *>().isEmpty());
        });
        startJob(fixture.lifetime.token(), &open, &fixture.model);
        QTRY_VERIFY_WITH_TIMEOUT(!readyWhileOpening.isEmpty() && fixture.view->screen() == Screen::ready,
                                 clipboardViewTimeout);
        QVERIFY(!readyWhileOpening.contains(true));
        QVERIFY(fixture.ready() && fixture.ready() != ready);
    }

    void keysOnTheReadyScreen()
    {
        ClipboardViewFixture fixture(m_pools, settings(), Opening::succeeds);
        for (const char *text : {"one", "two", "three"})
            fixture.store.addHistoryEntry(QLatin1String(text));
        fixture.makeView(m_pools);
        fixture.show();
        fixture.openStorage();
        ClipboardReadyScreen *ready = fixture.ready();
        ClipboardSearchModel *search = fixture.model.search();
        fixture.selectFirstRow();
        const QList<ClipboardListItem> rows = search->items().toList();
        QTRY_VERIFY(ready->searchField()->hasFocus());

        // In the field: Down and Ctrl+K move the selection, a letter is typed by the field itself.
        QTest::keyClick(ready->searchField(), Qt::Key_Down);
        QCOMPARE(search->selectedItemID(), std::optional<QUuid>(rows.at(1).id()));
        QTest::keyClick(ready->searchField(), Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(search->selectedItemID(), std::optional<QUuid>(rows.at(0).id()));
        QTest::keyClick(ready->searchField(), Qt::Key_Up);
        QCOMPARE(search->selectedItemID(), std::optional<QUuid>(rows.at(2).id()));
        QTest::keyClicks(ready->searchField(), QStringLiteral("t"));
        QCOMPARE(search->queryText(), QStringLiteral("t"));
        QCOMPARE(ready->searchField()->text(), QStringLiteral("t"));

        // Outside the field, typing appends to the query and moves into the field, caret at the end.
        ready->searchField()->setCursorPosition(0);
        search->setFocused(false);
        QTRY_VERIFY(!ready->searchField()->hasFocus());
        QTRY_VERIFY(ready->hasFocus());
        QTest::sendKeyEvent(QTest::Click, ready, Qt::Key_W, QStringLiteral("W"), Qt::ShiftModifier);
        QCOMPARE(search->queryText(), QStringLiteral("tW"));
        QTRY_VERIFY(ready->searchField()->hasFocus());
        QCOMPARE(ready->searchField()->text(), QStringLiteral("tW"));
        QVERIFY(!ready->searchField()->hasSelectedText());
        QCOMPARE(ready->searchField()->cursorPosition(), 2);
        // Further typing goes on in the field.
        QTest::keyClicks(ready->searchField(), QStringLiteral("o"));
        QCOMPARE(search->queryText(), QStringLiteral("tWo"));

        // Alt with a letter outside the field starts no search.
        search->setFocused(false);
        QTRY_VERIFY(ready->hasFocus());
        QTest::keyClick(ready, Qt::Key_X, Qt::AltModifier);
        QCOMPARE(search->queryText(), QStringLiteral("tWo"));

        // Escape in the history hides the panel and clears the query.
        QTest::keyClick(ready->searchField(), Qt::Key_Escape);
        QCOMPARE(fixture.hides, QList<bool>{true});
        // While a presentation is up, Escape does nothing; the ready screen shows it.
        fixture.model.coordinator()->setPresentation(Presentation::error(QStringLiteral("Failed")));
        QVERIFY(ready->presentations() && ready->presentations()->alert());
        QTest::keyClick(ready->searchField(), Qt::Key_Escape);
        QTest::keyClick(ready, Qt::Key_Escape);
        QCOMPARE(fixture.hides, QList<bool>{true});
    }

    void keyboardContextMenus()
    {
        ClipboardViewFixture fixture(m_pools, settings(), Opening::succeeds);
        for (const char *text : {"one", "two", "three"})
            fixture.store.addHistoryEntry(QLatin1String(text));
        fixture.makeView(m_pools);
        fixture.show();
        fixture.openStorage();
        ClipboardReadyScreen *ready = fixture.ready();
        ClipboardSearchModel *search = fixture.model.search();
        ClipboardSearchField *field = ready->searchField();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("t"));
        QTRY_VERIFY_WITH_TIMEOUT(search->queryText() == QStringLiteral("t") && !search->isQueryInFlight() &&
                                     search->items().size() >= 2,
                                 clipboardViewTimeout);
        fixture.selectFirstRow();
        QTest::keyClick(field, Qt::Key_Down);
        const std::optional<QUuid> selected = search->selectedItemID();
        QCOMPARE(selected, std::optional(search->items().at(1).id()));
        ClipboardListView *list = ready->listView();
        const auto selectedRowOnScreen = [list] {
            for (int row = 0; row < list->listModel()->rowCount(); ++row) {
                if (list->isSelectedRow(row)) {
                    const QRect rect = list->visualRect(list->listModel()->index(row, 0));
                    return QRect(list->viewport()->mapToGlobal(rect.topLeft()), rect.size());
                }
            }
            return QRect();
        };
        const auto openMenu = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };

        // Shift+F10 in the field, then the Menu key as Qt delivers it (a keyboard context-menu event
        // at the focus widget): the selected row's menu, at the row; Escape closes it and leaves
        // the search as it was.
        for (const bool menuKey : {false, true}) {
            if (menuKey) {
                QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(4, 4), field->mapToGlobal(QPoint(4, 4)));
                QCoreApplication::sendEvent(field, &event);
            } else {
                QTest::keyClick(field, Qt::Key_F10, Qt::ShiftModifier);
            }
            QTRY_VERIFY(openMenu());
            QMenu *menu = openMenu();
            const QList<QAction *> entries = menu->actions();
            QVERIFY(std::any_of(entries.begin(), entries.end(), [](const QAction *entry) {
                return entry->shortcut() == QKeySequence(Qt::SHIFT | Qt::Key_Delete);
            }));
            QVERIFY2(selectedRowOnScreen().contains(menu->pos()),
                     qPrintable(QStringLiteral("menu at %1,%2").arg(menu->pos().x()).arg(menu->pos().y())));
            QCOMPARE(search->selectedItemID(), selected);
            QTest::keyClick(menu, Qt::Key_Escape);
            QTRY_VERIFY(!openMenu());
            QCOMPARE(field->text(), QStringLiteral("t"));
            QCOMPARE(search->queryText(), QStringLiteral("t"));
            QCOMPARE(search->selectedItemID(), selected);
            QVERIFY(fixture.hides.isEmpty());
        }
    }

    void snippetsMode()
    {
        ClipboardViewFixture fixture(m_pools, settings(), Opening::succeeds);
        fixture.store.addHistoryEntry(QStringLiteral("one"));
        fixture.store.saveSnippet(QStringLiteral("Signature"));
        fixture.makeView(m_pools);
        fixture.show();
        fixture.openStorage();
        ClipboardReadyScreen *ready = fixture.ready();
        ClipboardSearchModel *history = fixture.model.search();
        history->setQueryText(QStringLiteral("on"));
        QTRY_VERIFY_WITH_TIMEOUT(!history->isQueryInFlight(), clipboardViewTimeout);
        const QPointer<ClipboardSearchField> historyField = ready->searchField();

        // The snippets button switches; a new field is bound to the snippet search, with its own query.
        QTest::mouseClick(ready->snippetsButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.model.search()->source() == ClipboardDataSource::snippets,
                                 clipboardViewTimeout);
        ClipboardSearchModel *snippets = fixture.model.search();
        QTRY_VERIFY(!historyField);
        QCOMPARE(ready->searchField()->model(), snippets);
        QCOMPARE(ready->searchField()->text(), QString());
        QCOMPARE(ready->searchField()->placeholderText(), QStringLiteral("Search snippets…"));
        QCOMPARE(ready->searchField()->symbol(), QStringLiteral("text.quote"));
        QCOMPARE(ready->headerWidgets(),
                 QList<QWidget *>({static_cast<QWidget *>(ready->backButton()), ready->searchField(),
                                   static_cast<QWidget *>(ready->newSnippetButton())}));
        QVERIFY(!ready->snippetsButton());
        QCOMPARE(ready->backButton()->accessibleName(), QStringLiteral("Back to Clipboard"));
        QCOMPARE(ready->backButton()->toolTip(), QStringLiteral("Back to Clipboard (Ctrl+L)"));
        QCOMPARE(ready->newSnippetButton()->accessibleName(), QStringLiteral("New Snippet"));
        QCOMPARE(ready->newSnippetButton()->toolTip(), QStringLiteral("New Snippet (Ctrl+N)"));
        QCOMPARE(ready->listView()->search(), snippets);
        snippets->select(std::nullopt);
        QTRY_COMPARE(ready->detail(), ClipboardReadyScreen::Detail::nothingSelected);
        QCOMPARE(ready->detailState()->title(), QStringLiteral("Snippet Preview"));

        // Escape goes back to the history first (its field shows its query again), then hides.
        QTRY_VERIFY(ready->searchField()->hasFocus());
        QTest::keyClick(ready->searchField(), Qt::Key_Escape);
        QCOMPARE(fixture.model.search(), history);
        QCOMPARE(ready->searchField()->model(), history);
        QCOMPARE(ready->searchField()->text(), QStringLiteral("on"));
        QVERIFY(fixture.hides.isEmpty());
        QTRY_VERIFY(ready->searchField()->hasFocus());
        QTest::keyClick(ready->searchField(), Qt::Key_Escape);
        QCOMPARE(fixture.hides, QList<bool>{true});
    }

    void returnReachesTheLockedItem()
    {
        ClipboardViewFixture fixture(m_pools, settings(), Opening::succeeds);
        test::offGuiThread([&] {
            fixture.store.history()->addHistoryEntry(
                QUuid::createUuid(), {ClipboardItem::fromText(QStringLiteral("pin"))}, std::nullopt, true);
        });
        fixture.makeView(m_pools);
        fixture.show();
        fixture.openStorage();
        ClipboardReadyScreen *ready = fixture.ready();
        fixture.selectFirstRow();
        QVERIFY(fixture.model.search()->selectedDetails()->record().isSecure);
        QTRY_VERIFY(ready->lockedView() && ready->lockedView()->isVisible());
        // The placeholder's texts get the pane's width up to its 360 px, not a wrapped label's
        // narrow hint: a prompt that fits that width stands on one line.
        const SecureItemLockedView *locked = ready->lockedView();
        const QList<QLabel *> labels = locked->findChildren<QLabel *>();
        const auto prompt =
            std::ranges::find_if(labels, [&](const QLabel *label) { return label->text() == locked->promptText(); });
        QVERIFY(prompt != labels.end());
        const int promptWidth = QFontMetrics((*prompt)->font()).horizontalAdvance(locked->promptText());
        QTRY_VERIFY((*prompt)->width() >= std::min(promptWidth, 360));
        // The unlock the placeholder asks for, written down instead of run.
        int unlocks = 0;
        ready->detailView()->setOnUnlockItem([&unlocks](std::shared_ptr<ItemAuthenticationRequest>) {
            ++unlocks;
            return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
        });
        QTRY_VERIFY(ready->searchField()->hasFocus());
        QCOMPARE(ready->decide(PanelKeyPath::searchField, QKeyEvent(QEvent::KeyPress, Qt::Key_Return, {}, "\r")),
                 (PanelKeyDecision{true, false, PanelKeyAction::pressUnlock, {}}));
        QTest::keyClick(ready->searchField(), Qt::Key_Return);
        QTRY_COMPARE(unlocks, 1);
    }

    void returnDuringAQueryActsOnItsResult()
    {
        // The secure entry on top is selected and shown locked; a query is typed and Return pressed
        // before its rows arrive: the placeholder, of the selection before, takes no key, and the
        // copy waits for the query's first row.
        ClipboardViewFixture fixture(m_pools, settings(), Opening::succeeds);
        fixture.store.addHistoryEntry(QStringLiteral("plain note"));
        test::offGuiThread([&] {
            fixture.store.history()->addHistoryEntry(
                QUuid::createUuid(), {ClipboardItem::fromText(QStringLiteral("pin"))}, std::nullopt, true);
        });
        fixture.makeView(m_pools);
        fixture.show();
        fixture.openStorage();
        ClipboardReadyScreen *ready = fixture.ready();
        const ClipboardListRows &rows = fixture.model.search()->items();
        std::optional<ClipboardRecord> secure;
        for (qsizetype index = 0; index < rows.size(); ++index) {
            if (rows.at(index).record().isSecure)
                secure = rows.at(index).record();
        }
        QVERIFY(secure);
        fixture.model.search()->select(*secure);
        QTRY_VERIFY(!fixture.model.search()->isLoadingSelection() && fixture.model.search()->selectedDetails());
        QTRY_VERIFY(ready->lockedView() && ready->lockedView()->isVisible());
        QVERIFY(ready->lockedView()->keysEnabled());
        QTRY_VERIFY(ready->searchField()->hasFocus());
        QTest::keyClicks(ready->searchField(), QStringLiteral("plain"));
        QVERIFY(fixture.model.search()->isQueryInFlight());
        QVERIFY(!ready->lockedView()->keysEnabled());
        QCOMPARE(ready->decide(PanelKeyPath::searchField, QKeyEvent(QEvent::KeyPress, Qt::Key_Return, {}, "\r")),
                 (PanelKeyDecision{true, false, PanelKeyAction::copySelection, {}}));
        QTest::keyClick(ready->searchField(), Qt::Key_Return);
        QTRY_COMPARE(fixture.store.provider()->writes().size(), 1);
        const QList<ClipboardWriteItem> written = fixture.store.provider()->writes().constFirst();
        QCOMPARE(written.size(), 1);
        const auto text = std::ranges::find_if(written.first().representations, [](const auto &representation) {
            return representation.typeIdentifier == QStringLiteral("public.utf8-plain-text");
        });
        QVERIFY(text != written.first().representations.end());
        QCOMPARE(text->data, QByteArray("plain note"));
    }

    void keysPressedWhileTheStorageOpens_data()
    {
        QTest::addColumn<QKeyCombination>("key");
        QTest::addColumn<bool>("hiddenMeanwhile");
        QTest::addColumn<int>("copies");
        QTest::addColumn<QStringList>("typed");
        QTest::newRow("Return copies the first row") << QKeyCombination(Qt::Key_Return) << false << 1 << QStringList();
        QTest::newRow("Ctrl+Return types it") << QKeyCombination(Qt::ControlModifier, Qt::Key_Return) << false << 0
                                              << QStringList{QStringLiteral("newest note")};
        QTest::newRow("a hide drops the key")
            << QKeyCombination(Qt::ControlModifier, Qt::Key_Return) << true << 0 << QStringList();
        QTest::newRow("Shift+Return is no key of the panel")
            << QKeyCombination(Qt::ShiftModifier, Qt::Key_Return) << false << 0 << QStringList();
    }

    void keysPressedWhileTheStorageOpens()
    {
        QFETCH(QKeyCombination, key);
        QFETCH(bool, hiddenMeanwhile);
        QFETCH(int, copies);
        QFETCH(QStringList, typed);
        ClipboardViewFixture fixture(m_pools, settings(), Opening::waitsForTheGate);
        fixture.store.addHistoryEntry(QStringLiteral("newest note"));
        QStringList requested;
        QObject::connect(&fixture.model, &ClipboardModel::typeTextRequested, &fixture.model,
                         [&requested](const QString &text) { requested.append(text); });
        fixture.makeView(m_pools);
        fixture.show();
        startJob(fixture.lifetime.token(), &open, &fixture.model);
        QCOMPARE(fixture.view->screen(), Screen::opening);
        QTest::keyClick(fixture.view, key.key(), key.keyboardModifiers());
        if (hiddenMeanwhile) {
            fixture.window.hide();
            fixture.show();
        }
        fixture.storageGate.open();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.view->screen(), Screen::ready, clipboardViewTimeout);
        // A kept key runs as the ready screen appears; none ran when nothing runs then.
        if (copies == 0 && typed.isEmpty()) {
            QVERIFY(!fixture.model.coordinator()->hasTask());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(fixture.store.provider()->writes().size(), copies, clipboardViewTimeout);
            QTRY_COMPARE_WITH_TIMEOUT(requested, typed, clipboardViewTimeout);
            QTRY_VERIFY(!fixture.model.coordinator()->hasTask());
        }
        QCOMPARE(fixture.store.provider()->writes().size(), copies);
        QCOMPARE(requested, typed);
    }

    void placeholderUnlockRunsToItsEnd()
    {
        // The placeholder's own unlock: the ready screen starts the model's unlock job and waits, phase
        // change after phase change, until the coordinator has no task. This store's unlock, asked
        // through a request, finds no authentication: the placeholder shows the sentence the
        // finished unlock answered.
        ClipboardViewFixture fixture(m_pools, settings(), Opening::succeeds);
        test::offGuiThread([&] {
            fixture.store.history()->addHistoryEntry(
                QUuid::createUuid(), {ClipboardItem::fromText(QStringLiteral("pin"))}, std::nullopt, true);
        });
        fixture.makeView(m_pools);
        fixture.show();
        fixture.openStorage();
        ClipboardReadyScreen *ready = fixture.ready();
        fixture.selectFirstRow();
        QTRY_VERIFY(ready->lockedView() && ready->lockedView()->isVisible());
        QTRY_VERIFY(ready->searchField()->hasFocus());
        QVERIFY(!ready->lockedView()->errorText());
        QTest::keyClick(ready->searchField(), Qt::Key_Return);
        QTRY_VERIFY(fixture.model.unlockError());
        QTRY_COMPARE(ready->lockedView() ? ready->lockedView()->errorText() : std::nullopt,
                     fixture.model.unlockError());
        QVERIFY(!fixture.model.coordinator()->hasTask());
    }

    void shortcutBindingsLiveWithTheReadyScreen()
    {
        ClipboardViewFixture fixture(m_pools, settings(), Opening::succeeds);
        for (const char *text : {"note one", "note two"})
            fixture.store.addHistoryEntry(QLatin1String(text));
        fixture.makeView(m_pools);
        fixture.show();
        QCOMPARE(fixture.view->screen(), Screen::opening);
        QVERIFY(fixture.window.findChildren<ClipboardShortcutBindings *>().isEmpty());
        QVERIFY(fixture.window.actions().isEmpty());

        // Ready: one set of bindings on the panel's window, over exactly the key map's combinations.
        const auto bound = panelBoundShortcuts();
        fixture.openStorage();
        QCOMPARE(fixture.view->screen(), Screen::ready);
        ClipboardReadyScreen *ready = fixture.ready();
        QCOMPARE(fixture.window.findChildren<ClipboardShortcutBindings *>().size(), 1);
        QCOMPARE(ready->shortcutBindings()->parent(), &fixture.window);
        // The settings and quit are the application's: its scenes add them to the panel's window.
        QSet<QKeyCombination> ownBindings(bound.begin(), bound.end());
        ownBindings.remove(keySequence(AppCommand::settings)[0]);
        ownBindings.remove(keySequence(AppCommand::quit)[0]);
        QCOMPARE(boundOn(fixture.window), ownBindings);

        // From the focused field, Shift+Delete deletes the selected entry through the action
        // pipeline and leaves the query whole.
        ClipboardSearchModel *search = fixture.model.search();
        QTRY_VERIFY(ready->searchField()->hasFocus());
        QTest::keyClicks(ready->searchField(), QStringLiteral("note"));
        QTRY_VERIFY_WITH_TIMEOUT(search->queryText() == QStringLiteral("note") && !search->isQueryInFlight(),
                                 clipboardViewTimeout);
        fixture.selectFirstRow();
        const QUuid selected = *search->selectedItemID();
        const qsizetype rows = search->items().size();
        QTest::keyClick(ready->searchField(), Qt::Key_Delete, Qt::ShiftModifier);
        QVERIFY(fixture.model.coordinator()->hasTask());
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.model.coordinator()->hasTask(), clipboardViewTimeout);
        // The history list follows the store's change tokens, which nothing watches here: look again.
        search->reload(false);
        QTRY_VERIFY_WITH_TIMEOUT(search->items().size() == rows - 1 && !search->isQueryInFlight(),
                                 clipboardViewTimeout);
        for (const ClipboardListItem &row : search->items())
            QVERIFY(row.id() != selected);
        QCOMPARE(ready->searchField()->text(), QStringLiteral("note"));
        QCOMPARE(search->queryText(), QStringLiteral("note"));

        // Leaving the ready screen takes the bindings off the window at once.
        QList<int> bindingsWhileOpening;
        connect(&fixture.model, &ClipboardModel::storageLifecycleChanged, this, [&] {
            if (fixture.view->screen() == Screen::opening)
                bindingsWhileOpening.append(int(fixture.window.findChildren<ClipboardShortcutBindings *>().size() +
                                                fixture.window.actions().size()));
        });
        startJob(fixture.lifetime.token(), &open, &fixture.model);
        QTRY_VERIFY_WITH_TIMEOUT(!bindingsWhileOpening.isEmpty() && fixture.view->screen() == Screen::ready,
                                 clipboardViewTimeout);
        QCOMPARE(bindingsWhileOpening, QList<int>{0});
        QCOMPARE(fixture.window.findChildren<ClipboardShortcutBindings *>().size(), 1);
    }

    // A view made over a history that is already open, before it has a window (as the panel makes
    // its view when the history opened first): the first show moves the bindings it made over to
    // the window, and deletes nothing while the window's show walks its children.
    void bindingsMadeBeforeTheWindowMoveThere()
    {
        ClipboardViewFixture fixture(m_pools, settings(), Opening::succeeds);
        fixture.store.addHistoryEntry(QStringLiteral("note"));
        fixture.openStorage();
        fixture.makeView(m_pools, false);
        QCOMPARE(fixture.view->screen(), Screen::ready);
        QPointer<ClipboardShortcutBindings> made = fixture.ready()->shortcutBindings();
        QVERIFY(made);
        QVERIFY(made->parent() != &fixture.window);
        QSignalSpy destroyed(made.data(), &QObject::destroyed);

        fixture.show();
        QCOMPARE(destroyed.count(), 0);
        QCOMPARE(fixture.ready()->shortcutBindings(), made.data());
        QCOMPARE(made->parent(), &fixture.window);
        QVERIFY(fixture.view->actions().isEmpty());
        const auto bound = panelBoundShortcuts();
        QSet<QKeyCombination> ownBindings(bound.begin(), bound.end());
        ownBindings.remove(keySequence(AppCommand::settings)[0]);
        ownBindings.remove(keySequence(AppCommand::quit)[0]);
        QCOMPARE(boundOn(fixture.window), ownBindings);
    }

    void unlockedSecurePreview()
    {
        ClipboardViewFixture fixture(m_pools, settings(), Opening::succeeds);
        test::offGuiThread([&] {
            fixture.store.history()->addHistoryEntry(
                QUuid::createUuid(), {ClipboardItem::fromText(QStringLiteral("pin 4711"))}, std::nullopt, true);
        });
        fixture.makeView(m_pools);
        fixture.show();
        fixture.openStorage();
        ClipboardReadyScreen *ready = fixture.ready();
        fixture.selectFirstRow();
        const QUuid id = *fixture.model.search()->selectedItemID();
        QTRY_VERIFY(ready->lockedView() && ready->lockedView()->isVisible());
        // The refresh follows the request while the screen shows.
        QTRY_COMPARE(ready->securePreviewRefresh().key(), std::optional(fixture.model.securePreviewRequest()));
        QCOMPARE(ready->securePreviewRefresh().key()->id, std::optional(id));

        // Unlocked (this store asks no one): the detail pane shows the unlocked copy, and the refresh
        // runs again for the session's new revision.
        ItemUnlockSession *session = &fixture.handlerItems.session;
        const int starts = ready->securePreviewRefresh().starts();
        QVERIFY(
            test::await(session->authenticate(id, ClipboardDataSource::history, nullptr, fixture.lifetime.token())));
        QTRY_VERIFY(!ready->lockedView() || !ready->lockedView()->isVisible());
        QCOMPARE(ready->detail(), ClipboardReadyScreen::Detail::details);
        QVERIFY(ready->detailView()->inputs()->unlockedItem);
        QCOMPARE(ready->detailView()->inputs()->unlockedItem->id(), id);
        QTRY_COMPARE(ready->securePreviewRefresh().key()->revision, session->revision());
        QVERIFY(ready->securePreviewRefresh().starts() > starts);
        QTRY_VERIFY(!ready->securePreviewRefresh().isRunning());
        QVERIFY(ready->detailView()->inputs()->unlockedItem);
        QVERIFY(fixture.model.unlockedPreviewDetails());

        // The panel hides (previews inactive): the refresh stops, no unlocked copy is shown, and
        // nothing starts it again while hidden.
        fixture.window.hide();
        fixture.model.setPreviewsActive(false);
        QVERIFY(!ready->securePreviewRefresh().key());
        QVERIFY(!fixture.model.unlockedPreviewDetails());
        QCOMPARE(ready->detail(), ClipboardReadyScreen::Detail::unavailable);

        // Edited in the store meanwhile: shown again, the refresh brings the new text in place of the
        // session's cached copy.
        const std::optional<ItemAccess> access = session->unlockedAccess(id, ClipboardDataSource::history);
        QVERIFY(access);
        const ClipboardRecord record = fixture.model.search()->selectedDetails()->record();
        test::offGuiThread([&] {
            fixture.store.history()->updateHistoryEntry(record, {ClipboardItem::fromText(QStringLiteral("pin 0815"))},
                                                        std::nullopt, access);
        });
        QVERIFY(!ready->securePreviewRefresh().key());
        fixture.model.setPreviewsActive(true);
        fixture.show();
        QTRY_COMPARE(ready->detailView()->inputs()->unlockedItem
                         ? ready->detailView()->inputs()->unlockedItem->preview.textRepresentation
                         : QString(),
                     QStringLiteral("pin 0815"));
        QCOMPARE(ready->securePreviewRefresh().key()->id, std::optional(id));
    }

    void resetFlow()
    {
        ClipboardViewFixture fixture(m_pools, settings(), Opening::failsBeforeTheStore);
        fixture.makeView(m_pools);
        test::CoroutineGate chooserGate;
        int chooserCalls = 0;
        fixture.model.setChooseStorageCopyDirectory(std::bind_front(&gatedChooser, &chooserGate, &chooserCalls));
        fixture.show();
        fixture.openStorage();

        // Escape (the alert's cancel) closes the confirmation: back to idle.
        QTest::mouseClick(fixture.view->resetButton(), Qt::LeftButton);
        QCOMPARE(fixture.model.storageLifecycle().recovery, Recovery::confirming);
        QMessageBox *box = fixture.view->resetConfirmation();
        QVERIFY(box);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(box->parentWidget(), fixture.view->window());
        QCOMPARE(box->text(), QStringLiteral("Reset history and snippets?"));
        QVERIFY(box->informativeText().startsWith(QStringLiteral("This saves a copy, then removes all history")));
        QCOMPARE(buttonTexts(box), QStringList({QStringLiteral("Cancel"), QStringLiteral("Choose Folder…")}));
        QCOMPARE(box->buttonRole(box->buttons().at(1)), QMessageBox::DestructiveRole);
        QTRY_VERIFY(box->isVisible());
        QTest::keyClick(box, Qt::Key_Escape);
        QCOMPARE(fixture.model.storageLifecycle().recovery, Recovery::idle);
        QTRY_VERIFY(!fixture.view->resetConfirmation());
        QCOMPARE(chooserCalls, 0);

        // "Choose Folder…": the alert's closing sets idle first, the task then starts the choice from
        // idle; the recovery ends in choosingDirectory, without buttons.
        QTest::mouseClick(fixture.view->resetButton(), Qt::LeftButton);
        box = fixture.view->resetConfirmation();
        QTRY_VERIFY(box && box->isVisible());
        box->buttons().at(1)->click();
        QCOMPARE(fixture.model.storageLifecycle().recovery, Recovery::idle);
        QTRY_COMPARE(chooserCalls, 1);
        QCOMPARE(fixture.model.storageLifecycle().recovery, Recovery::choosingDirectory);
        QVERIFY(!fixture.view->retryButton()->isVisible());
        QVERIFY(!fixture.view->resetButton()->isVisible());
        QVERIFY(fixture.view->resettingProgress()->isVisible());
        // Escape does nothing while the folder is chosen.
        QTest::keyClick(fixture.view, Qt::Key_Escape);
        QVERIFY(fixture.hides.isEmpty());
        // The choice cancelled: the two buttons are back.
        chooserGate.open();
        QTRY_COMPARE(fixture.model.storageLifecycle().recovery, Recovery::idle);
        QVERIFY(fixture.view->retryButton()->isVisible());
        QVERIFY(fixture.view->resetButton()->isVisible());
        QVERIFY(!fixture.view->resettingProgress()->isVisible());
    }

    void deleteSnippetConfirmation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a name") << "Signature";
        // Shown as typed, never as markup with a live link.
        QTest::newRow("a name with markup") << test::markupName();
    }

    void deleteSnippetConfirmation()
    {
        QFETCH(QString, name);
        ClipboardViewFixture fixture(m_pools, settings(), Opening::succeeds);
        const SnippetRecord snippet = fixture.store.saveSnippet(name);
        fixture.makeView(m_pools);
        fixture.show();
        fixture.openStorage();
        ClipboardStateCoordinator *coordinator = fixture.model.coordinator();

        // Cancel, Escape and closing the window each drop the pending deletion.
        for (const QString &how : {QStringLiteral("Cancel"), QStringLiteral("Escape"), QStringLiteral("close")}) {
            coordinator->setPresentation(Presentation::deleteSnippet(snippet));
            QMessageBox *box = fixture.view->deleteConfirmation();
            QVERIFY(box);
            QTRY_VERIFY(box->isVisible());
            QCOMPARE(box->windowModality(), Qt::WindowModal);
            QCOMPARE(box->text(), QStringLiteral("Delete Snippet?"));
            const QString message = QStringLiteral("Delete “%1”? This cannot be undone.\nHistory items and original "
                                                   "files will be kept.")
                                        .arg(name);
            QCOMPARE(box->informativeText(), message);
            const QString wrong = test::literallyShown(box, message);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            QCOMPARE(buttonTexts(box), QStringList({QStringLiteral("Cancel"), QStringLiteral("Delete Snippet")}));
            if (how == QLatin1String("Cancel"))
                box->buttons().at(0)->click();
            else if (how == QLatin1String("Escape"))
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->close();
            QCOMPARE(coordinator->presentation().kind, Presentation::Kind::none);
            QTRY_VERIFY(!fixture.view->deleteConfirmation());
        }
        // The model ending the presentation closes the alert.
        coordinator->setPresentation(Presentation::deleteSnippet(snippet));
        QVERIFY(fixture.view->deleteConfirmation());
        coordinator->setPresentation(Presentation::none());
        QTRY_VERIFY(!fixture.view->deleteConfirmation());
    }

    void selectionChangeClosesTheInfoPopover()
    {
        ClipboardViewFixture fixture(m_pools, settings(), Opening::succeeds);
        fixture.store.addHistoryEntry(QStringLiteral("one"));
        fixture.store.addHistoryEntry(QStringLiteral("two"));
        fixture.openStorage();
        fixture.selectFirstRow();
        const ClipboardEntryDetails details = *fixture.model.search()->selectedDetails();
        fixture.model.coordinator()->setPresentation(Presentation::info(details));
        // The screen's first appearance, with the popover up, leaves it open.
        fixture.makeView(m_pools);
        QVERIFY(fixture.ready());
        QVERIFY(fixture.model.isInfoPresented());
        // Selecting the same row keeps it; another row closes it.
        fixture.model.search()->select(details.itemRecord.record());
        QVERIFY(fixture.model.isInfoPresented());
        fixture.model.search()->moveSelection(1);
        QTRY_VERIFY(!fixture.model.isInfoPresented());
    }

    void ctrlAloneFlag()
    {
        ClipboardViewFixture fixture(m_pools, settings(), Opening::succeeds);
        fixture.store.addHistoryEntry(QStringLiteral("one"));
        fixture.makeView(m_pools);
        fixture.show();
        fixture.openStorage();
        ClipboardReadyScreen *ready = fixture.ready();
        QTRY_VERIFY(ready->searchField()->hasFocus());
        QWidget *field = ready->searchField();
        // Presses and releases are followed, as X11 reports them (the state before the event: Qt
        // turns it into the state after it); Shift added clears the flag, released sets it again.
        const auto send = [field](QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers before) {
            QKeyEvent event(type, key, before);
            QApplication::sendEvent(field, &event);
        };
        send(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
        QVERIFY(fixture.model.isCommandOnlyPressed());
        send(QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier);
        QVERIFY(!fixture.model.isCommandOnlyPressed());
        send(QEvent::KeyRelease, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(fixture.model.isCommandOnlyPressed());
        send(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
        QVERIFY(!fixture.model.isCommandOnlyPressed());

        // Shown with Ctrl already held (the keyboard's state comes from the window system): the
        // keyboard is read on show.
        QWindow *window = fixture.window.windowHandle();
        QTest::keyPress(window, Qt::Key_Z, Qt::ControlModifier);
        fixture.view->hide();
        QVERIFY(!fixture.model.isCommandOnlyPressed());
        fixture.view->show();
        QVERIFY(fixture.model.isCommandOnlyPressed());
        // Losing activation clears it.
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(!fixture.window.isActiveWindow());
        QVERIFY(!fixture.model.isCommandOnlyPressed());
        QTest::keyRelease(window, Qt::Key_Z, Qt::ControlModifier);
    }
};

QTEST_MAIN(TestClipboardView)
#include "tst_clipboardview.moc"
