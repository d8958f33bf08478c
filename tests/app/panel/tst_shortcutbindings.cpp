// The panel's shortcut bindings, offscreen in a window whose search field has focus: every sequence
// reaches what it calls and leaves the field's text alone, nothing fires while blocked, the field
// gives up the locked-item view's unlock shortcut only while that view is shown, and other windows'
// fields keep their keys. Then the shortcut label's layout and what it announces.
#include "app/access/EmbeddedFingerprintCue.h"
#include "app/access/ItemActionHandler.h"
#include "app/access/SecureItemLockedView.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/panel/ClipboardShortcutBindings.h"
#include "app/panel/ClipboardShortcutLabel.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/ui/PanelStyle.h"
#include "core/store/ItemAuthenticationRequest.h"
#include "platform/settings/UserDefaults.h"
#include "support/FakeTelemetry.h"
#include "support/PanelModel.h"
#include "support/ScriptedSearchLoads.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

#include <memory>

using namespace lumetra;

namespace {

const QString query = QStringLiteral("secret notes");

QString commandName(AppCommand command)
{
    switch (command) {
    case AppCommand::newSnippet:
        return QStringLiteral("newSnippet");
    case AppCommand::switchClipboardCollection:
        return QStringLiteral("switchClipboardCollection");
    case AppCommand::openClipboardEditor:
        return QStringLiteral("openClipboardEditor");
    default:
        return QStringLiteral("other");
    }
}

// A search field that claims every key with a modifier for editing, as a line edit under the X11
// keyboard scheme does for its editing keys (Ctrl+E, Ctrl+U …; the offscreen scheme claims fewer),
// and counts the key presses it receives (the modifier keys' own presses aside).
class ClaimingField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    int keyPresses = 0;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent *>(event)->modifiers() != Qt::NoModifier) {
            event->accept();
            return true;
        }
        return QLineEdit::event(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        const int key = event->key();
        if (key != Qt::Key_Control && key != Qt::Key_Shift && key != Qt::Key_Alt && key != Qt::Key_Meta)
            ++keyPresses;
        QLineEdit::keyPressEvent(event);
    }
};

// Shows and activates `window` and focuses `field`; false when either did not happen.
bool showFocused(QWidget &window, QWidget *field)
{
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return false;
    field->setFocus();
    return field->hasFocus();
}

// A panel-like window: a focused search field holding a query, with the bindings over calls the
// test writes down.
struct ShortcutBindingsHost {
    QWidget window;
    ClaimingField *field = new ClaimingField(query, &window);
    QStringList calls;
    bool blocked = false;
    ClipboardShortcutBindings *bindings = nullptr;

    ShortcutBindingsHost()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        ClipboardShortcutCalls seam;
        seam.isBlocked = [this] { return blocked; };
        seam.performAction = [this](ClipboardItemAction action) { calls.append("perform " + toRaw(action)); };
        seam.copyVisibleItem = [this](int offset) { calls.append(QStringLiteral("copy %1").arg(offset)); };
        seam.performCommand = [this](AppCommand command) { calls.append("command " + commandName(command)); };
        bindings = new ClipboardShortcutBindings(std::move(seam), &window);
        window.resize(400, 300);
    }

    bool show() { return showFocused(window, field); }

    void setBlocked(bool value)
    {
        blocked = value;
        bindings->refreshEnabled();
    }

    void resetField()
    {
        field->setText(query);
        field->setCursorPosition(5);
        field->keyPresses = 0;
    }
};

QCoro::Task<std::optional<QString>> countUnlock(int *count, SecureItemLockedState::Request)
{
    ++*count;
    co_return std::nullopt;
}

// Requests without a reader: the view rests idle and Ctrl+U starts the password.
SecureItemLockedState::RequestFactory passwordOnly()
{
    return [](ItemAuthenticationRequest::Method method) {
        auto request = std::make_shared<ItemAuthenticationRequest>(method, nullptr);
        return SecureItemLockedState::MadeRequest{request, method == ItemAuthenticationRequest::Method::password,
                                                  false};
    };
}

// ---- A real clipboard model behind the bindings

// The shared panel model (searches answered by the test, an in-memory history) and a host window
// with the model's bindings and a focused search field.
struct ModelHost {
    QTemporaryDir folder;
    WorkerPools pools;
    test::PanelModel panel{pools, folder.filePath(QStringLiteral("settings.json"))};
    ClipboardModel &model = panel.model;
    QWidget window;
    ClaimingField *field = new ClaimingField(query, &window);
    QList<ClipboardEditorDestination::Kind> editors;
    ClipboardShortcutBindings *bindings = nullptr;

    ModelHost()
    {
        QObject::connect(&model, &ClipboardModel::editorRequested, &model,
                         [this](const ClipboardEditorDestination &destination) { editors.append(destination.kind); });
        bindings = new ClipboardShortcutBindings(&model, &window);
        window.resize(400, 300);
    }

    bool show() { return showFocused(window, field); }

    // "all", "none" or "some" of the bindings' actions are enabled.
    QString enabled() const
    {
        int count = 0;
        for (const QAction *action : bindings->actions())
            count += action->isEnabled() ? 1 : 0;
        return count == 0                            ? QStringLiteral("none")
               : count == bindings->actions().size() ? QStringLiteral("all")
                                                     : QStringLiteral("some");
    }
};

} // namespace

class TestShortcutBindings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sequences_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("call");
        const int ctrl = Qt::ControlModifier;
        const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        QTest::newRow("Ctrl+Return types") << int(Qt::Key_Return) << ctrl << "perform typeText";
        QTest::newRow("Ctrl+E edits, not the field's end of line") << int(Qt::Key_E) << ctrl << "perform editContent";
        QTest::newRow("Ctrl+S saves as a snippet") << int(Qt::Key_S) << ctrl << "perform saveAsSnippet";
        QTest::newRow("Ctrl+R reveals") << int(Qt::Key_R) << ctrl << "perform reveal";
        QTest::newRow("Ctrl+Shift+C copies the path") << int(Qt::Key_C) << ctrlShift << "perform copyPath";
        QTest::newRow("Ctrl+O opens the link") << int(Qt::Key_O) << ctrl << "perform openURL";
        QTest::newRow("Ctrl+Shift+O shows the file") << int(Qt::Key_O) << ctrlShift << "perform showInFinder";
        QTest::newRow("Shift+Delete sends delete, never deleteSnippet, and cuts nothing")
            << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << "perform delete";
        QTest::newRow("Ctrl+Shift+S saves to a file") << int(Qt::Key_S) << ctrlShift << "perform saveToFile";
        QTest::newRow("Ctrl+1 copies the first visible row") << int(Qt::Key_1) << ctrl << "copy 0";
        QTest::newRow("Ctrl+3 copies the third visible row") << int(Qt::Key_3) << ctrl << "copy 2";
        QTest::newRow("Ctrl+9 copies the ninth visible row") << int(Qt::Key_9) << ctrl << "copy 8";
        QTest::newRow("Ctrl+N makes a snippet") << int(Qt::Key_N) << ctrl << "command newSnippet";
        QTest::newRow("Ctrl+L switches the collection")
            << int(Qt::Key_L) << ctrl << "command switchClipboardCollection";
        QTest::newRow("Ctrl+Shift+L opens the editor") << int(Qt::Key_L) << ctrlShift << "command openClipboardEditor";
    }

    void sequences()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, call);

        ShortcutBindingsHost host;
        QVERIFY(host.show());
        const auto press = [&] { QTest::keyClick(host.field, Qt::Key(key), Qt::KeyboardModifiers(modifiers)); };

        host.resetField();
        press();
        QCOMPARE(host.calls, QStringList{call});
        QCOMPARE(host.field->keyPresses, 0);
        QCOMPARE(host.field->text(), query);
        QCOMPARE(host.field->cursorPosition(), 5);

        // Blocked: every action is disabled and the field keeps its own keys.
        host.calls.clear();
        host.setBlocked(true);
        for (const QAction *action : host.bindings->actions())
            QVERIFY(!action->isEnabled());
        host.resetField();
        press();
        QCOMPARE(host.calls, QStringList());
        QCOMPARE(host.field->keyPresses, 1);

        // Unblocked again, the key acts once more.
        host.setBlocked(false);
        host.resetField();
        press();
        QCOMPARE(host.calls, QStringList{call});
        QCOMPARE(host.field->text(), query);
    }

    void boundActionsDrawNothing()
    {
        ShortcutBindingsHost host;
        QVERIFY(host.show());
        // Every action is the window's own, nothing else was added to the window's tree.
        QCOMPARE(host.window.actions(), host.bindings->actions());
        QCOMPARE(host.window.findChildren<QWidget *>(), QList<QWidget *>{host.field});
        for (const QAction *action : host.bindings->actions())
            QCOMPARE(action->shortcutContext(), Qt::WindowShortcut);
    }

    void lockedViewUnlockShortcut()
    {
        ShortcutBindingsHost host;
        auto *view = new SecureItemLockedView(passwordOnly(), &host.window);
        int unlocks = 0;
        view->setOnUnlock(std::bind_front(&countUnlock, &unlocks));
        host.window.layout()->addWidget(view);
        QVERIFY(host.show());
        QVERIFY(view->isVisible());

        // Shown: Ctrl+U in the field starts the unlock; the field never gets the key.
        host.resetField();
        QTest::keyClick(host.field, Qt::Key_U, Qt::ControlModifier);
        QTRY_COMPARE(unlocks, 1);
        QCOMPARE(host.field->keyPresses, 0);
        QCOMPARE(host.field->text(), query);

        // Hidden: Ctrl+U is the field's again.
        view->hide();
        host.resetField();
        QTest::keyClick(host.field, Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(host.field->keyPresses, 1);

        // Shown while blocked: the field keeps Ctrl+U too.
        view->show();
        host.setBlocked(true);
        host.resetField();
        QTest::keyClick(host.field, Qt::Key_U, Qt::ControlModifier);
        QCOMPARE(host.field->keyPresses, 1);
        QCOMPARE(unlocks, 1);
        QCOMPARE(host.calls, QStringList());
    }

    void otherWindowsKeepTheirKeys()
    {
        ShortcutBindingsHost host;
        QVERIFY(host.show());
        QWidget other;
        auto *field = new ClaimingField(query, &other);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        field->setFocus();
        field->setSelection(0, 7);

        // Shift+Delete cuts the selection there.
        QTest::keyClick(field, Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(field->keyPresses, 1);
        QCOMPARE(field->text(), QStringLiteral("notes"));
        QCOMPARE(host.calls, QStringList());
    }

    // ---- Through the model

    void throughTheModel()
    {
        ModelHost host;
        ClipboardModel &model = host.model;
        ClipboardStateCoordinator *coordinator = model.coordinator();
        host.panel.showHistory(test::numberedRows(6));
        QTRY_VERIFY(model.hasReadySelection());
        QVERIFY(host.show());
        QCOMPARE(host.enabled(), QStringLiteral("all"));

        QTest::keyClick(host.field, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(host.editors, QList{ClipboardEditorDestination::Kind::library});

        // Ctrl+L switches to the snippet list once it loaded, and back again.
        QTest::keyClick(host.field, Qt::Key_L, Qt::ControlModifier);
        QTRY_COMPARE(host.panel.snippetLoads.pendingResults(), 1);
        host.panel.snippetLoads.answerResults(0, test::resultsOf(QString(), {"s0"}, true));
        QTRY_COMPARE(model.search()->source(), ClipboardDataSource::snippets);
        QTest::keyClick(host.field, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(model.search()->source(), ClipboardDataSource::history);
        QCOMPARE(host.field->keyPresses, 0);

        // Rows r1 … r4 are on screen (switching lists forgot the rows on screen).
        QSet<QUuid> visible;
        for (const char *name : {"r1", "r2", "r3", "r4"})
            visible.insert(test::idOf(QLatin1String(name)));
        model.setVisibleItemIDs(visible);

        // While an alert is presented the panel is blocked: Ctrl+3 is the field's.
        model.setErrorMessage(QStringLiteral("Something went wrong."));
        QVERIFY(model.isBlocked());
        QCOMPARE(host.enabled(), QStringLiteral("none"));
        const qint64 revision = coordinator->revision();
        QTest::keyClick(host.field, Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(host.field->keyPresses, 1);
        QCOMPARE(coordinator->revision(), revision);
        model.setErrorMessage(std::nullopt);
        QCOMPARE(host.enabled(), QStringLiteral("all"));

        // Ctrl+3 copies the row two places below the first visible one: its job loads r3 first.
        const int asked = host.panel.historyLoads.detailsCount();
        QTest::keyClick(host.field, Qt::Key_3, Qt::ControlModifier);
        QVERIFY(model.isCommandOnlyPressed());
        QTRY_COMPARE(test::PanelModel::detailsAsked(host.panel.historyLoads, asked), QStringList{"r3"});

        // Shift+Delete starts the pipeline's job and leaves the query whole.
        const qint64 beforeDelete = coordinator->revision();
        QTest::keyClick(host.field, Qt::Key_Delete, Qt::ShiftModifier);
        QVERIFY(coordinator->revision() > beforeDelete);
        QCOMPARE(host.field->text(), query);
        QCOMPARE(host.field->keyPresses, 1);

        // Ctrl+Backspace is the field's: it deletes the word before the cursor.
        host.field->setCursorPosition(int(query.size()));
        QTest::keyClick(host.field, Qt::Key_Backspace, Qt::ControlModifier);
        QCOMPARE(host.field->text(), QStringLiteral("secret "));
    }

    // ---- The label

    void label_data()
    {
        QTest::addColumn<bool>("withShortcut");
        QTest::addColumn<QString>("keys");
        QTest::newRow("with a shortcut") << true << "Ctrl+Return";
        QTest::newRow("without: the title alone, no trailing gap") << false << "";
    }

    void label()
    {
        QFETCH(bool, withShortcut);
        QFETCH(QString, keys);

        const QString title = QStringLiteral("Type Text");
        std::optional<KeyboardShortcut> shortcut;
        if (withShortcut)
            shortcut = KeyboardShortcut{KeyboardShortcut::NamedKey::returnKey, KeyboardShortcut::control};
        ClipboardShortcutLabel label(title, shortcut);
        label.resize(label.sizeHint());

        QCOMPARE(label.shortcutText(), keys);
        const qreal titleWidth = QFontMetricsF(label.font()).horizontalAdvance(title);
        QCOMPARE(label.titleRect().left(), 0.0);
        QCOMPARE(label.titleRect().width(), titleWidth);
        if (withShortcut) {
            QCOMPARE(label.shortcutRect().left() - label.titleRect().right(), 6.0);
            QCOMPARE(panel::pixelSize(ClipboardShortcutLabel::shortcutFont()), 10.0);
            QCOMPARE(label.shortcutColor(), panel::secondaryLabelColor(label.palette()));
            const qreal keysWidth = QFontMetricsF(ClipboardShortcutLabel::shortcutFont()).horizontalAdvance(keys);
            QCOMPARE(label.sizeHint().width(), int(std::ceil(titleWidth + 6 + keysWidth)));
            // Both texts centred vertically.
            QCOMPARE(label.shortcutRect().center().y(), label.titleRect().center().y());
        } else {
            QVERIFY(label.shortcutRect().isEmpty());
            QCOMPARE(label.sizeHint().width(), int(std::ceil(titleWidth)));
        }

        // Screen readers get the title alone, as static text without children.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&label);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), title);
        QCOMPARE(accessible->role(), QAccessible::StaticText);
        QCOMPARE(accessible->childCount(), 0);
    }
};

QTEST_MAIN(TestShortcutBindings)
#include "tst_shortcutbindings.moc"
