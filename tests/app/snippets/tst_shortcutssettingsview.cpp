// The Shortcuts settings page and its snippet rows, offscreen, over the real snippet-shortcut
// registry (a scripted library, scripted removals), a fake hot-key grabber, the real clipboard-typing
// switch and a permission model whose answer the test gives: the list before, after and without a
// first load, rows that follow the registry, Edit and Remove on a snippet that lost its shortcut,
// Remove pressed twice, the switch and the permission window, the restore and its refusal; the row
// driven with QTest: hover, the focus, Return, the double click, the named actions, the
// confirmation, a long or multi-line title.
#include "app/access/SnippetLibrary.h"
#include "app/settings/AppRecordingRulesModel.h"
#include "app/settings/KeycodeTypingAppsModel.h"
#include "app/settings/SettingsModel.h"
#include "app/snippets/ShortcutsSettingsView.h"
#include "app/snippets/SnippetShortcutSettingsRow.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/WorkerPool.h"
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/ClipboardTypingShortcut.h"
#include "app/ui/GlobalShortcutNames.h"
#include "app/ui/IsolatedText.h"
#include "app/ui/SettingsSection.h"
#include "app/ui/ShortcutRecorder.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Errors.h"
#include "support/FakeClipboardProvider.h"
#include "support/FakeHotKeyGrabber.h"
#include "support/ScriptedCalls.h"
#include "support/ScriptedSnippetLoads.h"
#include "support/ShownText.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

using namespace lumetra;

namespace {

using Action = SnippetShortcut::Action;
using ListState = ShortcutsSettingsView::ListState;
using Control = SnippetShortcutSettingsRow::Control;

// One bit for each modifier, so a chord is their bitwise or: control | option is 4096 + 2048 =
// 6144, and shift | command is 512 + 256 = 768. pressInRecorder takes such a value apart again
// with &. The bits must stay distinct, and they must match the modifiers that
// HotKeyCombination::make receives.
constexpr qint64 command = 256, shift = 512, option = 2048, control = 4096;

// Builds a library record without touching a database. Each call draws a new id, so two calls with
// the same title give two different snippets to the page. A test that wants the same snippet to
// change must edit and publish its own copy, as rowsFollowTheRegistry does. Without a shortcut
// argument the record has none and gets no row.
SnippetRecord snippet(const QString &title, std::optional<SnippetShortcut> shortcut = std::nullopt, bool secure = false)
{
    SnippetRecord record;
    record.record.id = QUuid::createUuid();
    record.record.title = title;
    record.record.isSecure = secure;
    record.shortcut = shortcut;
    return record;
}

// The titles as stored, in the order of the page's rows, so one comparison checks which snippets
// are listed and how they are sorted. What a row paints can differ: see shownTitle(), which adds
// isolation marks and elides.
QStringList titles(const QList<SnippetShortcutSettingsRow *> &rows)
{
    QStringList result;
    for (const SnippetShortcutSettingsRow *row : rows)
        result.append(row->snippet().title());
    return result;
}

// Finds a button by its exact text and gives nullptr when none matches. The callers click the
// result at once, so the wanted title must be the label word for word.
QAbstractButton *buttonTitled(QMessageBox *box, const QString &title)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// The page over the real registry and settings model; library loads, removals and the typing
// permission are the test's.
struct PageFixture {
    // Joins the members once they exist: the registry gets a scripted removal and the typing
    // switch, the settings model gets the registry, and the permission model asks the test's flag.
    // The page is not made here, so a test can still change hasAccess, the stored combinations or
    // the typing switch before open().
    PageFixture()
    {
        shortcuts.setRemoveStoredShortcut([this](QUuid id) -> QCoro::Task<> {
            // The inner lambda is the coroutine and takes what it needs as parameters, because
            // parameters are copied into the coroutine's frame while captures stay in the closure
            // object. A capturing coroutine here would read a closure that is gone once the call
            // returns. The removal then stays pending until the test settles it through `writes`,
            // which records it under the snippet's id.
            return [](test::ScriptedCalls<bool> *writes, QUuid id) -> QCoro::Task<> {
                co_await writes->call(id.toString());
            }(&writes, id);
        });
        shortcuts.setClipboardTyping(&typing);
        model = new SettingsModel(nullptr, new AppRecordingRulesModel(provider, {}, defaults, pool, {}),
                                  new KeycodeTypingAppsModel(defaults, provider, pool), &shortcuts, pool);
        QObject::connect(model, &SettingsModel::openSnippetRequested, [this](const QUuid &id) { opened.append(id); });
        AccessibilityPermissionModel::Functions functions;
        // The flag is read at each call, not copied now, so theTypingSwitch can set hasAccess
        // after the fixture is built.
        functions.checkAccess = [this] { return hasAccess; };
        accessibility = std::make_unique<AccessibilityPermissionModel>(functions);
    }
    // The page goes before the model, since its canRemoveShortcut callback reads `model`. The pool
    // is then drained and the posted events are delivered while the members they may refer to
    // still exist. A test that never calls open() leaves `page` null, and deleting null does
    // nothing.
    ~PageFixture()
    {
        delete page;
        delete model;
        pool.waitForDone();
        QCoreApplication::sendPostedEvents();
    }
    // Makes the page with all its services and shows it. Meant to be called once per fixture: the
    // destructor deletes just the page that `page` points to. Whatever the page should find at its
    // start has to be set before this call.
    ShortcutsSettingsView *open()
    {
        ShortcutsSettingsView::Services services;
        services.shortcuts = &shortcuts;
        services.canRemoveShortcut = [this](const QUuid &id) { return model->canRemoveShortcut(id); };
        services.hotKeys = &hotKeys;
        services.clipboardTyping = &typing;
        services.accessibility = accessibility.get();
        services.lifetime = lifetime.token();
        page = new ShortcutsSettingsView(services);
        // As the settings window wires it.
        QObject::connect(page, &ShortcutsSettingsView::openSnippetRequested, model, &SettingsModel::openSnippet);
        page->resize(640, 600);
        // Showing is needed for the isVisible() checks, because a child of a hidden window is
        // never visible. It also leads to the page's own load, which firstLoad waits for.
        page->show();
        return page;
    }
    // The page's own load starts on the next turn; it ends with `snippets`.
    void firstLoad(const QList<SnippetRecord> &snippets)
    {
        // The load begins after control is back in the event loop, so this has to wait. If the
        // wait fails, the macro returns from this helper alone; the test is marked as failed but
        // the calling function runs on.
        QTRY_COMPARE(loads.count(), 1);
        loads.succeed(0, snippets);
    }
    // A load of the library from elsewhere (the application's loop) ends with `snippets`.
    void publish(const QList<SnippetRecord> &snippets)
    {
        // The count before the reload is the index the reload will get: after firstLoad one load
        // is recorded, so the first publish settles load 1. It must be read before the coroutine
        // below starts.
        const int index = loads.count();
        // A QCoro task runs at once up to its first suspension, so the load is already recorded
        // when succeed(index) follows without a wait. The task is dropped, and the catch ends any
        // failure here, as the tests look at the page and not at this result.
        [](SnippetLibrary *library) -> QCoro::Task<> {
            try {
                co_await library->reload({});
            } catch (...) {
            }
        }(&library);
        loads.succeed(index, snippets);
    }
    bool presented() const { return accessibility->isPresented(); }

    // The order of these members matters, since C++ builds them from top to bottom and destroys
    // them in reverse. The folder comes first so that the settings file's directory outlives
    // `defaults`, and the objects that take references or pointers to others, such as `hotKeys`,
    // `library`, `shortcuts` and `typing`, follow the ones they use.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    // A plain pointer for the tests to script and inspect the grabber. Ownership passes to
    // `hotKeys` on the next line, so it must not be deleted here and is valid just as long as the
    // registry.
    test::FakeHotKeyGrabber *grabber = new test::FakeHotKeyGrabber;
    GlobalHotKeyRegistry hotKeys{defaults, std::unique_ptr<HotKeyGrabber>(grabber)};
    WorkerPool pool{QStringLiteral("shortcuts-page-test"), 1};
    std::shared_ptr<test::FakeClipboardProvider> provider = std::make_shared<test::FakeClipboardProvider>();
    // Must stand before `library`, whose loader comes from it. Loads are numbered from 0 in the
    // order they are asked for, and each stays open until a test calls succeed or fail with its
    // number.
    test::ScriptedSnippetLoads loads;
    SnippetLibrary library{nullptr, loads.loader()};
    SnippetShortcuts shortcuts{&library, nullptr, &hotKeys};
    ClipboardTypingShortcut typing{defaults, hotKeys};
    test::ScriptedCalls<bool> writes;
    bool hasAccess = true;
    std::unique_ptr<AccessibilityPermissionModel> accessibility;
    CancellationSource lifetime;
    SettingsModel *model = nullptr;
    // The ids the settings model asked to open, in order. An Edit click gets here through the
    // page's signal and SettingsModel::openSnippet, so the whole path is checked and not just the
    // button.
    QList<QUuid> opened;
    ShortcutsSettingsView *page = nullptr;
};

// A row alone in a window, with its two actions counted.
struct RowFixture {
    // Puts a line edit above the row and gives it the focus, so the row starts unfocused and one
    // Tab reaches it. In the default record the outer braces make the optional and the inner ones
    // the shortcut: key code 9 with 256 + 512 = 768.
    explicit RowFixture(const SnippetRecord &record = snippet(QStringLiteral("Signature"),
                                                              {{9, command | shift, Action::copy}}))
    {
        auto *layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        layout->addWidget(other);
        // Made without a parent; adding it to the layout hands it to the window, which destroys it
        // with the fixture.
        row = new SnippetShortcutSettingsRow(record, false);
        QObject::connect(row, &SnippetShortcutSettingsRow::editRequested, [this] { ++edits; });
        QObject::connect(row, &SnippetShortcutSettingsRow::removeRequested, [this] { ++removals; });
        layout->addWidget(row);
        layout->addStretch(1);
        window.resize(520, 200);
        other->setFocus();
        window.show();
        window.activateWindow();
        // The keyboard focus works only in an active window, so the tests cannot begin before
        // this. A QVERIFY would merely leave the constructor and let the test run on with an
        // inactive window, hence the hard stop.
        if (!QTest::qWaitForWindowActive(&window))
            qFatal("the row's window did not become active");
    }

    QWidget window;
    QLineEdit *other = nullptr;
    SnippetShortcutSettingsRow *row = nullptr;
    int edits = 0;
    int removals = 0;
};

// A key of the fake keyboard: its Qt key, its X keycode and its key code.
struct RecorderKey {
    // The three numbers describe one key at different levels: a press of V reaches the widget as
    // Qt::Key_V with keycode 55, while the stored combination has key code 9. The recorder test
    // gives the fake grabber the pairs from keycode to key code, so the two sides agree.
    int qtKey;
    quint32 keycode;
    qint64 keyCode;
};
const RecorderKey recorderKeyV{Qt::Key_V, 55, 9};
const RecorderKey recorderKeyK{Qt::Key_K, 45, 40};
const RecorderKey recorderKeyL{Qt::Key_L, 46, 37};

// Any letter other than V and K gives L, so a new data row with another letter needs its own key
// here first.
const RecorderKey &recorderKey(QChar letter)
{
    return letter == QLatin1Char('V') ? recorderKeyV : letter == QLatin1Char('K') ? recorderKeyK : recorderKeyL;
}

// A press of `key` with the stored `modifiers` as the X platform delivers it to the focused widget:
// the Qt modifiers, the keycode and the X modifier state.
void pressInRecorder(const RecorderKey &key, qint64 modifiers)
{
    using Fake = test::FakeHotKeyGrabber;
    // The chord is given twice, as Qt modifiers and as the native state, and both must say the
    // same. For control | option the Qt side has ControlModifier and AltModifier, and the native
    // side has controlBit and altBit. The command bit becomes Qt's MetaModifier and the fake's
    // superBit.
    Qt::KeyboardModifiers qtModifiers;
    qtModifiers.setFlag(Qt::MetaModifier, modifiers & command);
    qtModifiers.setFlag(Qt::ShiftModifier, modifiers & shift);
    qtModifiers.setFlag(Qt::AltModifier, modifiers & option);
    qtModifiers.setFlag(Qt::ControlModifier, modifiers & control);
    const quint32 state = ((modifiers & command) ? Fake::superBit : 0) | ((modifiers & shift) ? Fake::shiftBit : 0) |
                          ((modifiers & option) ? Fake::altBit : 0) | ((modifiers & control) ? Fake::controlBit : 0);
    QKeyEvent press(QEvent::KeyPress, key.qtKey, qtModifiers, key.keycode, 0, state);
    // sendEvent delivers before it returns, so the caller can check the recorder on the next line.
    // The receiver is whatever has the focus, so a widget of the active window must be focused
    // first.
    QApplication::sendEvent(QApplication::focusWidget(), &press);
}

// Gives nullptr when the row has no accessible interface. Qt keeps the interface in its own cache,
// so callers must not delete the result.
QAccessibleActionInterface *rowActions(SnippetShortcutSettingsRow *row)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(row);
    return accessible ? accessible->actionInterface() : nullptr;
}

} // namespace

// Each test builds its own fixture, so nothing carries over from one to the next and they can run
// alone. Tests up to aPageWithoutRecordersOrSwitch work on a page, the later ones on a row. The
// pattern is to act, settle the scripted load or write by its number, then check; QTRY macros are
// used where the result needs turns of the event loop.
class TestShortcutsSettingsView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void beforeAndAfterTheFirstLoad()
    {
        PageFixture fixture;
        const SnippetRecord sign = snippet(QStringLiteral("Sign"), {{1, command | option, Action::copy}});
        const SnippetRecord plain = snippet(QStringLiteral("Plain"));
        const SnippetRecord secret = snippet(QStringLiteral("Secret"), {{2, control, Action::typeText}}, true);
        ShortcutsSettingsView *page = fixture.open();
        // open() has not returned to the event loop yet, so no load has begun, and the page must
        // already show itself as loading with its controls off.
        QCOMPARE(page->listState(), ListState::loading);
        QVERIFY(page->loadingIndicator()->isVisible());
        // A progress bar whose minimum and maximum are both 0 shows a busy indicator instead of a
        // percentage.
        QCOMPARE(page->loadingIndicator()->maximum(), 0);
        QVERIFY(!page->appShortcutsSection()->isEnabled());
        QVERIFY(!page->restoreButton()->isEnabled());
        QVERIFY(!page->errorLine()->isVisible());
        QVERIFY(page->rows().isEmpty());
        // The headers and footers, and the recorders of both application shortcuts.
        QCOMPARE(page->appShortcutsSection()->headerLabel()->text(), QStringLiteral("App Shortcuts"));
        QCOMPARE(page->snippetShortcutsSection()->headerLabel()->text(), QStringLiteral("Snippet Shortcuts"));
        QCOMPARE(page->snippetShortcutsSection()->footerLabel()->text(),
                 QStringLiteral("Edit a snippet to change its shortcut. Removing a shortcut keeps the snippet."));
        QVERIFY(page->appShortcutsSection()->footerLabel()->text().contains(QStringLiteral("Typing page")));
        QCOMPARE(page->toggleClipboardRecorder()->combination(),
                 GlobalShortcutNames::toggleClipboard().defaultCombination);
        QCOMPARE(page->typeClipboardRecorder()->combination(), GlobalShortcutNames::typeClipboard().defaultCombination);
        QCOMPARE(ShortcutConflictPolicy::of(page->toggleClipboardRecorder()),
                 (ShortcutConflictPolicy{ShortcutConflictBehavior::block, ShortcutConflictBehavior::block,
                                         ShortcutConflictBehavior::block}));
        QCOMPARE(page->restoreButton()->text(), QStringLiteral("Restore App Shortcut Defaults"));
        QCOMPARE(page->restoreButton()->toolTip(),
                 QStringLiteral("Restore app shortcuts. Saved snippet shortcuts are kept."));
        // The bar stays below the scrolling form.
        QVERIFY(!page->form()->scrollArea()->widget()->isAncestorOf(page->bottomBar()));

        fixture.firstLoad({sign, plain, secret});
        QCOMPARE(page->listState(), ListState::rows);
        QVERIFY(!page->loadingIndicator()->isVisible());
        // Plain has no shortcut and is left out; the other two keep the order of the load. The
        // secure snippet is listed like any other.
        QCOMPARE(titles(page->rows()), (QStringList{"Sign", "Secret"}));
        QVERIFY(page->appShortcutsSection()->isEnabled());
        QVERIFY(page->restoreButton()->isEnabled());
        // The type shortcut's recorder stays enabled while typing is off.
        QVERIFY(!fixture.typing.isEnabled());
        QVERIFY(page->typeClipboardRecorder()->isEnabled());
        // Shown again, the page does not load again.
        page->hide();
        page->show();
        // Gives a load that the second show might have queued the chance to start; without this
        // turn the count of 1 would prove nothing.
        QCoreApplication::processEvents();
        QCOMPARE(fixture.loads.count(), 1);

        // No snippet with a shortcut: the sentence.
        fixture.publish({plain});
        QCOMPARE(page->listState(), ListState::empty);
        QVERIFY(page->emptyLabel()->isVisible());
        QCOMPARE(page->emptyLabel()->text(),
                 QStringLiteral("No snippet shortcuts assigned. Open a snippet to assign one."));
        QVERIFY(page->rows().isEmpty());
    }

    void aFailedFirstLoad()
    {
        PageFixture fixture;
        ShortcutsSettingsView *page = fixture.open();
        QTRY_COMPARE(fixture.loads.count(), 1);
        fixture.loads.fail(0);
        // After a failure the list is in the rows state with no rows, not in the empty state: the
        // sentence that no shortcuts are assigned must not appear when the page could not find
        // out. The application shortcuts stay disabled too, as the snippets they could clash with
        // are unknown.
        QCOMPARE(page->listState(), ListState::rows);
        QVERIFY(page->rows().isEmpty());
        QVERIFY(!page->loadingIndicator()->isVisible());
        QVERIFY(!page->emptyLabel()->isVisible());
        QVERIFY(page->errorLine()->isVisible());
        QCOMPARE(page->errorLabel()->text(), QStringLiteral("Snippet shortcuts couldn’t be loaded. Try again."));
        QCOMPARE(page->tryAgainButton()->text(), QStringLiteral("Try Again"));
        QVERIFY(!page->appShortcutsSection()->isEnabled());
        QVERIFY(!page->restoreButton()->isEnabled());

        // Try Again reloads; its success clears the line.
        page->tryAgainButton()->click();
        // The failed load was number 0, so the retry is number 1 and the count goes to 2.
        QTRY_COMPARE(fixture.loads.count(), 2);
        fixture.loads.succeed(1, QList<SnippetRecord>{snippet(QStringLiteral("Sign"), {{1, command, Action::copy}})});
        QVERIFY(!page->errorLine()->isVisible());
        QCOMPARE(titles(page->rows()), QStringList{"Sign"});
        QVERIFY(page->appShortcutsSection()->isEnabled());
    }

    // Rows are kept while their snippet stays, follow its changes, go with it, and show the
    // combinations another program holds.
    void rowsFollowTheRegistry()
    {
        PageFixture fixture;
        SnippetRecord sign = snippet(QStringLiteral("Sign"), {{1, control | option, Action::copy}});
        const SnippetRecord greet = snippet(QStringLiteral("Greet"), {{2, control | option, Action::typeText}});
        ShortcutsSettingsView *page = fixture.open();
        fixture.firstLoad({sign, greet});
        // Kept to compare with the row after the next publish: the same pointer means the row was
        // updated in place, so a focus or an open confirmation on it is not lost through a
        // rebuild.
        SnippetShortcutSettingsRow *signRow = page->row(sign.id());
        QVERIFY(signRow);
        QCOMPARE(signRow->actionText(), QStringLiteral("Copy to Clipboard"));
        QCOMPARE(signRow->combinationText(), QStringLiteral("Ctrl+Alt+S"));
        QCOMPARE(page->row(greet.id())->actionText(), QStringLiteral("Type Text"));

        sign.record.title = QStringLiteral("Signature");
        sign.shortcut->action = Action::typeText;
        // The same id comes back with a new title and action, and the order is swapped. The page
        // has to move the existing row and refresh its texts at once.
        fixture.publish({greet, sign});
        QCOMPARE(page->row(sign.id()), signRow);
        QCOMPARE(titles(page->rows()), (QStringList{"Greet", "Signature"}));
        // The title is wrapped in Unicode's first strong isolate and pop directional isolate, so a
        // right-to-left title cannot reorder the text around it.
        QCOMPARE(signRow->shownTitle(), QStringLiteral("\u2068Signature\u2069"));
        QCOMPARE(signRow->actionText(), QStringLiteral("Type Text"));

        // Another program holds Greet's combination.
        fixture.grabber->taken.insert(HotKeyCombination::make(2, control | option));
        fixture.shortcuts.setStarted(true);
        fixture.shortcuts.sync();
        QTRY_VERIFY(page->row(greet.id())->isTaken());
        SnippetShortcutSettingsRow *greetRow = page->row(greet.id());
        QVERIFY(greetRow->takenRect().left() > greetRow->titleRect().left());
        QCOMPARE(greetRow->toolTipAt(greetRow->takenRect().center()),
                 QStringLiteral("Another program holds this combination. Choose another one in the editor, or close "
                                "that program."));
        QVERIFY(QAccessible::queryAccessibleInterface(greetRow)
                    ->text(QAccessible::Description)
                    .contains(QStringLiteral("Taken by another program")));
        QVERIFY(!signRow->isTaken());

        // Deleted elsewhere: its row goes.
        const QPointer<SnippetShortcutSettingsRow> goneRow = greetRow;
        fixture.publish({sign});
        QCOMPARE(titles(page->rows()), QStringList{"Signature"});
        QTRY_VERIFY(!goneRow);
        // Undoes setStarted(true) while the grabber, the library and the other members are still
        // there.
        fixture.shortcuts.stop();
    }

    // Edit and Remove act only on a snippet that still has its shortcut.
    void aSnippetThatLostItsShortcut()
    {
        PageFixture fixture;
        const SnippetRecord sign = snippet(QStringLiteral("Sign"), {{1, command | option, Action::copy}});
        ShortcutsSettingsView *page = fixture.open();
        fixture.firstLoad({sign});
        page->row(sign.id())->editButton()->click();
        QCOMPARE(fixture.opened, QList<QUuid>{sign.id()});

        fixture.publish({snippet(QStringLiteral("Sign"))});
        // With the row gone there is no button to press, so the page's methods are called
        // directly, as a late click would reach them. Both must look up the snippet again and do
        // nothing when it has no shortcut.
        page->editSnippet(sign.id());
        page->removeShortcut(sign.id());
        // A removal could start in a later turn, so the loop runs once before the count of writes
        // is compared with 0.
        QCoreApplication::processEvents();
        QCOMPARE(fixture.opened.size(), 1);
        QCOMPARE(fixture.writes.count(), 0);
        QVERIFY(fixture.shortcuts.removing().isEmpty());
    }

    void removePressedTwice()
    {
        PageFixture fixture;
        const SnippetRecord sign = snippet(QStringLiteral("Sign"), {{1, command | option, Action::copy}});
        ShortcutsSettingsView *page = fixture.open();
        fixture.firstLoad({sign});
        SnippetShortcutSettingsRow *row = page->row(sign.id());

        // The confirmation's "Remove Shortcut", then a second removal before the first runs.
        row->removeButton()->click();
        QMessageBox *confirmation = row->removeConfirmation();
        QVERIFY(confirmation);
        buttonTitled(confirmation, QStringLiteral("Remove Shortcut"))->click();
        // The first removal has been asked for but its write has not been recorded yet. The second
        // call must join or be dropped in this gap, too, not just once the row is disabled.
        page->removeShortcut(sign.id());
        QTRY_COMPARE(fixture.writes.count(), 1);
        // One more turn after the first write, so that a second one would have time to show up.
        QCoreApplication::processEvents();
        QCOMPARE(fixture.writes.count(), 1);
        QVERIFY(row->isRemoving());
        QVERIFY(!row->isEnabled());
        QVERIFY(!row->removeButton()->isEnabled());

        // The write fails: the row comes back and the line says so.
        fixture.writes.fail(0, std::make_exception_ptr(FileError(FileErrorCode::fileNoSuchFile)));
        QVERIFY(!row->isRemoving());
        QVERIFY(row->isEnabled());
        QVERIFY(page->errorLine()->isVisible());
        QCOMPARE(page->errorLabel()->text(), QStringLiteral("The shortcut couldn’t be removed. Try again."));

        // Again, and it succeeds: the reload shows the snippet without its shortcut.
        page->removeShortcut(sign.id());
        QTRY_COMPARE(fixture.writes.count(), 2);
        fixture.writes.succeed(1, true);
        // A successful write does not change the list by itself. The library is loaded again, as
        // number 1 after the first load, and the row goes when that load ends.
        QTRY_COMPARE(fixture.loads.count(), 2);
        fixture.loads.succeed(1, QList<SnippetRecord>{snippet(QStringLiteral("Sign"))});
        QCOMPARE(page->listState(), ListState::empty);
        QVERIFY(!page->errorLine()->isVisible());
    }

    void theTypingSwitch_data()
    {
        QTest::addColumn<bool>("access");
        QTest::newRow("typing possible") << true;
        QTest::newRow("typing not possible") << false;
    }

    void theTypingSwitch()
    {
        QFETCH(bool, access);
        PageFixture fixture;
        fixture.hasAccess = access;
        ShortcutsSettingsView *page = fixture.open();
        // An empty load is still needed: until the first load succeeds, the section with the
        // switch is disabled, and a disabled check box ignores click().
        fixture.firstLoad({});
        QCheckBox *typing = page->typingSwitch();
        QCOMPARE(typing->text(), QStringLiteral("Type current clipboard"));
        QVERIFY(!typing->isChecked());
        typing->click();
        QVERIFY(fixture.typing.isEnabled());
        QCOMPARE(fixture.defaults.value(ClipboardTypingShortcut::enabledKey()), QVariant(true));
        QVERIFY(fixture.hotKeys.isEnabled(GlobalShortcutNames::typeClipboard()));
        // The window appears exactly when access is missing. The switch stays on in both cases, so
        // the choice is kept while the user grants the permission.
        QCOMPARE(fixture.presented(), !access);
        QVERIFY(typing->isChecked());
        // Off never asks anything.
        fixture.accessibility->setPresented(false);
        typing->click();
        QVERIFY(!fixture.typing.isEnabled());
        QVERIFY(!fixture.hotKeys.isEnabled(GlobalShortcutNames::typeClipboard()));
        QVERIFY(!fixture.presented());
        // The switch follows a change made elsewhere.
        fixture.typing.setEnabled(true);
        QVERIFY(typing->isChecked());
    }

    // A refusal stays in the bar until the next restore or an accepted change in a recorder.
    void theRestoreAndItsRefusal()
    {
        PageFixture fixture;
        const HotKeyName &toggle = GlobalShortcutNames::toggleClipboard();
        const HotKeyCombination defaultToggle = *toggle.defaultCombination;
        // The snippet holds the toggle shortcut's default, so putting that default back would give
        // one combination to two owners. This is what makes the restore refuse.
        const SnippetRecord holder =
            snippet(QStringLiteral("Holder"), {{defaultToggle.keyCode, defaultToggle.modifiers, Action::copy}});
        const HotKeyCombination custom = HotKeyCombination::make(7, control | option);
        // A combination other than the default, with typing switched on below: both values differ
        // from what a restore sets, so a refusal that changed anything and a restore that changed
        // nothing would each be noticed.
        fixture.hotKeys.setCombination(toggle, custom);
        fixture.typing.setEnabled(true);
        ShortcutsSettingsView *page = fixture.open();
        fixture.firstLoad({holder});
        QSignalSpy finished(page, &ShortcutsSettingsView::restoreFinished);
        int restores = 0;
        // One full restore: the click asks for a fresh load, the test ends it, and the page then
        // decides and reports. The decision rests on the snippets given here, not on the rows
        // already shown. The first call finds one earlier load, so it takes index 1 and waits for
        // a count of 2; the next call takes index 2.
        const auto restore = [&](const QList<SnippetRecord> &snippets) {
            const int index = fixture.loads.count();
            page->restoreButton()->click();
            QTRY_COMPARE(fixture.loads.count(), index + 1);
            fixture.loads.succeed(index, snippets);
            ++restores;
            QTRY_COMPARE(finished.count(), restores);
        };
        const QString refusal = QStringLiteral("“Holder”");

        restore({holder});
        QVERIFY(page->resetError());
        QVERIFY(page->resetError()->contains(refusal));
        QVERIFY(page->resetErrorLabel()->isVisible());
        QCOMPARE(page->resetErrorLabel()->text(), *page->resetError());
        // A refusal is all or nothing: the custom combination and the typing switch both stay,
        // though only the toggle shortcut has a clash.
        QCOMPARE(fixture.hotKeys.combination(toggle), custom);
        QVERIFY(fixture.typing.isEnabled());

        // The next restore succeeds: the line goes, the application shortcuts are reset.
        const SnippetRecord moved = snippet(QStringLiteral("Holder"), {{8, control | option, Action::copy}});
        restore({moved});
        QCOMPARE(page->resetError(), std::nullopt);
        QVERIFY(!page->resetErrorLabel()->isVisible());
        QCOMPARE(fixture.hotKeys.combination(toggle), defaultToggle);
        QVERIFY(!fixture.typing.isEnabled());
        QVERIFY(!page->typingSwitch()->isChecked());
        QCOMPARE(page->toggleClipboardRecorder()->combination(), defaultToggle);
        // The snippet keeps its shortcut.
        QCOMPARE(titles(page->rows()), QStringList{"Holder"});
        QCOMPARE(fixture.writes.count(), 0);

        // Refused again, then a change accepted in a recorder clears the line.
        restore({holder});
        QVERIFY(page->resetError());
        // Clearing a combination counts as an accepted change, and it clears the line even though
        // the refusal was about the other shortcut.
        page->typeClipboardRecorder()->clearButton()->click();
        QCOMPARE(page->resetError(), std::nullopt);
        QVERIFY(!page->resetErrorLabel()->isVisible());
    }

    // Each recorder checks a chord against the other application shortcut and the snippets, not
    // against its own combination: a refusal names the holder in an alert and keeps what was
    // stored; an accepted chord is stored, held at once, and the combination it replaces let go.
    void theRecordersCheckTheOtherShortcutAndTheSnippets_data()
    {
        QTest::addColumn<bool>("toggle");
        QTest::addColumn<QChar>("key");
        QTest::addColumn<qint64>("modifiers");
        QTest::addColumn<QString>("holder"); // empty: accepted
        // The defaults: Shift+Super+V shows the clipboard, Ctrl+Super+V types it.
        QTest::newRow("toggle: the type shortcut's")
            << true << QChar(u'V') << (control | command) << QStringLiteral("Type current clipboard");
        QTest::newRow("toggle: a snippet's")
            << true << QChar(u'K') << (control | option) << QStringLiteral("Signature");
        QTest::newRow("toggle: its own") << true << QChar(u'V') << (shift | command) << QString();
        QTest::newRow("toggle: a free one") << true << QChar(u'L') << (control | option) << QString();
        QTest::newRow("type: the toggle shortcut's")
            << false << QChar(u'V') << (shift | command) << QStringLiteral("Show or hide clipboard");
        QTest::newRow("type: a snippet's") << false << QChar(u'K') << (control | option) << QStringLiteral("Signature");
        QTest::newRow("type: its own") << false << QChar(u'V') << (control | command) << QString();
        QTest::newRow("type: a free one") << false << QChar(u'L') << (control | option) << QString();
    }

    void theRecordersCheckTheOtherShortcutAndTheSnippets()
    {
        QFETCH(bool, toggle);
        QFETCH(QChar, key);
        QFETCH(qint64, modifiers);
        QFETCH(QString, holder);
        PageFixture fixture;
        // Teaches the fake keyboard the keys, since a press carries a keycode such as 55 and the
        // registry stores a key code such as 9.
        for (const RecorderKey &known : {recorderKeyV, recorderKeyK, recorderKeyL})
            fixture.grabber->keys.insert(known.keycode, known.keyCode);
        // Both application shortcuts are listened to, typing is on: both are held.
        fixture.typing.setEnabled(true);
        // The streams stand for the application's listeners and have to live to the end of the
        // test, as the combinations are expected to be held again after the recording. Declared
        // after the fixture, they go before the registry does.
        const std::unique_ptr<HotKeyStream> toggleEvents =
            fixture.hotKeys.events(GlobalShortcutNames::toggleClipboard());
        const std::unique_ptr<HotKeyStream> typeEvents = fixture.hotKeys.events(GlobalShortcutNames::typeClipboard());
        ShortcutsSettingsView *page = fixture.open();
        fixture.firstLoad(
            {snippet(QStringLiteral("Signature"), {{recorderKeyK.keyCode, control | option, Action::copy}})});
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page));
        const HotKeyName &name = toggle ? GlobalShortcutNames::toggleClipboard() : GlobalShortcutNames::typeClipboard();
        const HotKeyName &other =
            toggle ? GlobalShortcutNames::typeClipboard() : GlobalShortcutNames::toggleClipboard();
        ShortcutRecorder *recorder = toggle ? page->toggleClipboardRecorder() : page->typeClipboardRecorder();
        const HotKeyCombination before = *fixture.hotKeys.combination(name);
        const HotKeyCombination otherCombination = *fixture.hotKeys.combination(other);
        QTRY_VERIFY(fixture.grabber->grabs.contains(before) && fixture.grabber->grabs.contains(otherCombination));

        // Focused, the recorder records; the registry holds nothing meanwhile.
        recorder->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), recorder);
        QVERIFY(recorder->isRecording());
        // While recording, the grabs are let go, the other shortcut's included. A held chord would
        // go to its grab and not to the focused recorder, and the user could not press it here.
        QVERIFY(fixture.grabber->grabs.isEmpty());
        // Made after the setup, so switching typing on above does not count as a write.
        QSignalSpy writes(&fixture.defaults, &UserDefaults::changed);
        pressInRecorder(recorderKey(key), modifiers);
        QVERIFY(!recorder->isRecording());
        const HotKeyCombination pressed = HotKeyCombination::make(recorderKey(key).keyCode, modifiers);
        if (holder.isEmpty()) {
            QVERIFY(!recorder->alert());
            // One write is expected for its own combination too: pressing it again is stored again
            // and is neither refused nor skipped.
            QCOMPARE(writes.count(), 1);
            QCOMPARE(writes.first().first().toString(), GlobalHotKeyRegistry::settingsKey(name.name));
            QCOMPARE(fixture.hotKeys.combination(name), pressed);
            // The recording ended; the focus stays for Tab to go on from.
            QVERIFY(recorder->hasFocus());
            QVERIFY(!recorder->isRecording());
            QTRY_VERIFY(fixture.grabber->grabs.contains(pressed));
            // For a free chord the old grab must be gone. For its own chord, pressed equals
            // before, so the same grab must be held again; one comparison covers both.
            QCOMPARE(fixture.grabber->grabs.contains(before), pressed == before);
        } else {
            QVERIFY(recorder->alert());
            QCOMPARE(recorder->alert()->text(),
                     QStringLiteral("This shortcut is assigned to “%1”. Choose another combination.").arg(holder));
            QCOMPARE(writes.count(), 0);
            QCOMPARE(fixture.hotKeys.combination(name), before);
            // Refused or not, the end of the recording must bring the grabs back, or the shortcut
            // would stay dead until the next change.
            QTRY_VERIFY(fixture.grabber->grabs.contains(before));
        }
        QVERIFY(fixture.grabber->grabs.contains(otherCombination));
    }

    void aPageWithoutRecordersOrSwitch()
    {
        PageFixture fixture;
        ShortcutsSettingsView::Services services;
        services.shortcuts = &fixture.shortcuts;
        // Just the registry is given. Each control whose service is absent is left out, so code
        // that uses the recorders or the switch has to allow for null. The page is a local,
        // destroyed before the fixture, and fixture.page stays null. It is never shown and its
        // state stays loading.
        ShortcutsSettingsView page(services);
        QVERIFY(!page.toggleClipboardRecorder());
        QVERIFY(!page.typeClipboardRecorder());
        QVERIFY(!page.typingSwitch());
        QCOMPARE(page.listState(), ListState::loading);
    }

    // The row.

    void hoverShowsTheButtons()
    {
        RowFixture fixture;
        SnippetShortcutSettingsRow *row = fixture.row;
        QVERIFY(!row->isHovered());
        QVERIFY(!row->areButtonsShown());
        // Hidden, the pair keeps its place: the combination does not move when it shows.
        const QRect combination = row->combinationRect();
        const QRect title = row->titleRect();
        QWindow *window = fixture.window.windowHandle();
        // The move goes to the window, as real input does, so the row has to notice the pointer
        // entering through Qt's own delivery. The point is near the left edge, away from the
        // buttons.
        QTest::mouseMove(window, row->mapTo(&fixture.window, QPoint(5, row->height() / 2)));
        QTRY_VERIFY(row->isHovered());
        QVERIFY(row->areButtonsShown());
        QCOMPARE(row->combinationRect(), combination);
        QCOMPARE(row->titleRect(), title);
        const QPoint onEdit = row->editButton()->mapTo(&fixture.window, row->editButton()->rect().center());
        // Shown, the button is what a click at this point hits. The same point is used again
        // below, when the hidden button must let the row through.
        QCOMPARE(fixture.window.childAt(onEdit), row->editButton());
        QTest::mouseMove(window, fixture.other->geometry().center());
        QTRY_VERIFY(!row->isHovered());
        QVERIFY(!row->areButtonsShown());

        // A double click where the hidden buttons sit reaches the row (Qt picks the receiver with
        // childAt).
        QCOMPARE(fixture.window.childAt(onEdit), row);
        QTest::mouseDClick(row, Qt::LeftButton, {}, row->mapFrom(&fixture.window, onEdit));
        QCOMPARE(fixture.edits, 1);
        QCOMPARE(fixture.removals, 0);
    }

    void theKeyboardFocus()
    {
        RowFixture fixture;
        SnippetShortcutSettingsRow *row = fixture.row;
        QCOMPARE(row->focusedControl(), std::nullopt);
        // Tab from the field before it: the row itself, then Edit, then Remove.
        QTest::keyClick(fixture.other, Qt::Key_Tab);
        QCOMPARE(row->focusedControl(), Control::row);
        QVERIFY(row->areButtonsShown());
        QTest::keyClick(row, Qt::Key_Return);
        QCOMPARE(fixture.edits, 1);
        QTest::keyClick(row, Qt::Key_Tab);
        QCOMPARE(row->focusedControl(), Control::edit);
        QVERIFY(row->areButtonsShown());
        // Return on a button is not the row's.
        QTest::keyClick(row->editButton(), Qt::Key_Return);
        QCOMPARE(fixture.edits, 1);
        QTest::keyClick(row->editButton(), Qt::Key_Tab);
        QCOMPARE(row->focusedControl(), Control::remove);
        QVERIFY(row->areButtonsShown());
        fixture.other->setFocus();
        QCOMPARE(row->focusedControl(), std::nullopt);
        QVERIFY(!row->areButtonsShown());
    }

    void theNamedActions()
    {
        RowFixture fixture;
        QAccessibleActionInterface *actions = rowActions(fixture.row);
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QStringLiteral("Edit Snippet")));
        QVERIFY(actions->actionNames().contains(QStringLiteral("Remove Shortcut")));
        QCOMPARE(QAccessible::queryAccessibleInterface(fixture.row)->role(), QAccessible::Grouping);
        actions->doAction(QStringLiteral("Edit Snippet"));
        QCOMPARE(fixture.edits, 1);
        // The action goes through the same confirmation as the button, so nothing is removed until
        // it is answered.
        actions->doAction(QStringLiteral("Remove Shortcut"));
        QVERIFY(fixture.row->isRemoveConfirmationPresented());
        QCOMPARE(fixture.removals, 0);
    }

    void theConfirmation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("removals");
        QTest::newRow("cancel") << "Signature"
                                << "Cancel" << 0;
        QTest::newRow("remove") << "Signature"
                                << "Remove Shortcut" << 1;
        // The name is shown as typed, never as markup with a live link.
        QTest::newRow("a name with markup") << test::markupName() << "Cancel" << 0;
    }

    void theConfirmation()
    {
        QFETCH(QString, name);
        QFETCH(QString, answer);
        QFETCH(int, removals);
        RowFixture fixture(snippet(name, {{9, command | shift, Action::copy}}));
        fixture.row->removeButton()->click();
        QMessageBox *box = fixture.row->removeConfirmation();
        QVERIFY(box);
        const QString title = QStringLiteral("Remove the shortcut of “%1”?").arg(name);
        QCOMPARE(box->text(), title);
        QCOMPARE(box->windowTitle(), title);
        // Gives an empty string when the box shows the title literally, or else what is wrong,
        // which then becomes the failure message.
        const QString wrong = test::literallyShown(box, title);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(test::shownToolTip(fixture.row->toolTipAt(fixture.row->titleRect().center())), name);
        QCOMPARE(box->informativeText(),
                 QStringLiteral("This removes the global shortcut. The snippet and its content will be kept."));
        QCOMPARE(box->buttons().size(), 2);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        // Asked once at a time.
        fixture.row->confirmRemove();
        QCOMPARE(fixture.row->removeConfirmation(), box);
        buttonTitled(box, answer)->click();
        QTRY_VERIFY(!fixture.row->isRemoveConfirmationPresented());
        QCOMPARE(fixture.removals, removals);
        QCOMPARE(fixture.edits, 0);
    }

    void whileRemovingNothingActs()
    {
        RowFixture fixture;
        SnippetShortcutSettingsRow *row = fixture.row;
        // Tries each way into the row during a removal: double click, Return, both buttons and
        // both accessible actions. None may edit the snippet or open the confirmation.
        row->setRemoving(true);
        QVERIFY(!row->isEnabled());
        QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(5, row->height() / 2));
        row->setFocus();
        QTest::keyClick(row, Qt::Key_Return);
        row->editButton()->click();
        row->removeButton()->click();
        QAccessibleActionInterface *actions = rowActions(row);
        // An accessible action is called directly and does not come as mouse or key input, so a
        // check of the event path alone would not cover it.
        actions->doAction(QStringLiteral("Edit Snippet"));
        actions->doAction(QStringLiteral("Remove Shortcut"));
        QCOMPARE(fixture.edits, 0);
        QVERIFY(!row->isRemoveConfirmationPresented());
        // The removal failed: the row takes input again.
        row->setRemoving(false);
        QVERIFY(row->isEnabled());
        QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(5, row->height() / 2));
        QCOMPARE(fixture.edits, 1);
    }

    // A short secure title, one far too wide for the 520 pixel window, and one with both kinds of
    // line break. The second must be elided, the third brought onto one line, and the first shown
    // whole beside its lock.
    void longAndSecureTitles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("secure");
        QTest::newRow("secure") << "Password" << true;
        QTest::newRow("5,000 characters") << QString(5000, QLatin1Char('w')) << false;
        QTest::newRow("newlines") << "first line\nsecond line\r\nthird" << false;
    }

    void longAndSecureTitles()
    {
        QFETCH(QString, title);
        QFETCH(bool, secure);
        RowFixture fixture(snippet(title, {{1, command, Action::copy}}, secure));
        SnippetShortcutSettingsRow *row = fixture.row;
        // The tooltip carries the full title, line breaks included, which is how the user can read
        // what the row has cut.
        QCOMPARE(test::shownToolTip(row->toolTipAt(row->titleRect().center())), title);
        QCOMPARE(row->isLockShown(), secure);
        QCOMPARE(!row->lockRect().isEmpty(), secure);
        QCOMPARE(QAccessible::queryAccessibleInterface(row)
                     ->text(QAccessible::Description)
                     .contains(QStringLiteral("Protected snippet")),
                 secure);
        // One line, elided, inside the row: the lock and the buttons' room after it.
        QCOMPARE(row->titleRect().height(), row->fontMetrics().height());
        QVERIFY(row->fontMetrics().horizontalAdvance(row->shownTitle()) <= row->titleRect().width());
        QVERIFY(!row->shownTitle().contains(QLatin1Char('\n')));
        // The isolated title is shown unchanged just for a short title on one line. “Password” has
        // 8 characters and passes; the 5,000 characters fail on length; the third title has 29 but
        // contains a newline. The 50 merely tells these test titles apart and is no limit of the
        // row.
        QCOMPARE(row->shownTitle() == ui::isolatedText(title), title.size() < 50 && !title.contains(QLatin1Char('\n')));
        if (secure)
            QVERIFY(row->lockRect().left() > row->titleRect().right());
        // From left to right come the title, the buttons and the combination, with no overlap. The
        // buttons are hidden here, as nothing hovers over or focuses the row, yet their room stays
        // reserved.
        QVERIFY(row->titleRect().right() < row->buttons()->geometry().left());
        QVERIFY(row->combinationRect().right() <= row->contentsRect().right());
        QVERIFY(row->combinationRect().left() > row->buttons()->geometry().right());
        // The accessible names use the stored title, neither elided nor isolated, so a screen
        // reader can tell the buttons of different rows apart.
        QCOMPARE(row->editButton()->accessibleName(), QStringLiteral("Edit ") + title);
        QCOMPARE(row->removeButton()->accessibleName(), QStringLiteral("Remove shortcut for ") + title);
        QCOMPARE(row->removeButton()->toolTip(), QStringLiteral("Remove this shortcut, keeping the snippet"));
        QCOMPARE(row->editButton()->text(), QStringLiteral("Edit…"));
    }
};

// Makes the application object and runs the test slots. The class is declared in this source file,
// so its generated moc code has to be included after it.
QTEST_MAIN(TestShortcutsSettingsView)
#include "tst_shortcutssettingsview.moc"
