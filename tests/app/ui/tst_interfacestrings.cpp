// The interface bundle and its two string tables, the accessors of the keys with arguments, and
// the application commands with their titles, shortcuts, help texts, button and menu entry.
#include "app/ui/AppCommand.h"
#include "app/ui/InterfaceStrings.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>

using namespace lumetra;

namespace {
// A table with a few German texts, to see which context a lookup reads.
class GermanTable : public QTranslator {
public:
    // The null string returned at the end means "not found" to QCoreApplication::translate, which
    // then asks the tables installed earlier and finally falls back to the source text. An entry
    // counts only if context and source both match, so "Settings" asked for in "Localizable" finds
    // nothing here.
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (qstrcmp(context, "Interface") == 0 && qstrcmp(source, "Settings") == 0)
            return QStringLiteral("Einstellungen");
        if (qstrcmp(context, "Interface") == 0 && qstrcmp(source, "Clipboard Editor") == 0)
            return QStringLiteral("Zwischenablage-Editor");
        if (qstrcmp(context, "Localizable") == 0 && qstrcmp(source, "Help improve Lumetra") == 0)
            return QStringLiteral("Hilf, Lumetra zu verbessern");
        return {};
    }
    // QTranslator calls itself empty while no file is loaded, and installTranslator returns false
    // for an empty table and sends no LanguageChange event.
    bool isEmpty() const override { return false; }
};

// Installs a table for the scope of a test.
class ScopedTable {
public:
    // The table installed last is searched first, so it overrides the English one for the keys it
    // holds. The table is not owned and has to outlive this object, so declare it before the
    // scope.
    explicit ScopedTable(QTranslator *table) : m_table(table) { QCoreApplication::installTranslator(table); }
    // A failing QCOMPARE returns from the test function, and the destructor still takes the table
    // out, so the tests after it don't read German.
    ~ScopedTable() { QCoreApplication::removeTranslator(m_table); }

private:
    QTranslator *m_table;
};
} // namespace

// The slots run in declaration order in one process and share the application's translators, so a
// test that changes those must restore them on each way out.
class TestInterfaceStrings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bundleHoldsItsResources()
    {
        QCOMPARE(strings::bundlePath(), QStringLiteral(":/LumetraKit_LumetraAppKit.bundle"));
        QVERIFY(QFileInfo(strings::resourcePath(QStringLiteral("icons/lumetra.svg"))).isFile());
        QVERIFY(QFileInfo(strings::resourcePath(QStringLiteral("translations/lumetra_en.qm"))).isFile());
        // accessorsWithoutTheirKeysShowTheArgument removes and reinstalls this table, so it must
        // not be null.
        QVERIFY(strings::installedTable());
    }

    void accessorsWithTheEnglishTable_data()
    {
        // The rows need the qint64 casts, because QTest demands exactly the column's type and a
        // bare 1 is an int.
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one") << qint64(1) << "Delete 1 item?";
        QTest::newRow("three") << qint64(3) << "Delete 3 items?";
        // Zero takes the plural form in English, as three does.
        QTest::newRow("none") << qint64(0) << "Delete 0 items?";
        // Cut to 32 bits, this count would read 705032704 (5000000000 - 4294967296).
        QTest::newRow("beyond 32 bits") << qint64(5000000000) << "Delete 5000000000 items?";
    }
    void accessorsWithTheEnglishTable()
    {
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        QCOMPARE(strings::confirmDeleteItems(count), expected);
        // The name is inserted once and never read as a pattern itself.
        QCOMPARE(strings::confirmRemoveSnippetShortcut(QStringLiteral("Sig %1 %2")),
                 QStringLiteral("Remove the shortcut of “Sig %1 %2”?"));
    }

    void missingKeysShowTheKey()
    {
        QCOMPARE(strings::interface("A text nobody translated"), QStringLiteral("A text nobody translated"));
        QCOMPARE(strings::text("Help improve Lumetra"), QStringLiteral("Help improve Lumetra"));
    }

    void theTwoContextsStayApart()
    {
        // The English table has the accessor keys in "Interface" only.
        QCOMPARE(strings::text("confirmDeleteItems"), QStringLiteral("confirmDeleteItems"));
        QVERIFY(strings::interface("confirmRemoveSnippetShortcut") != QStringLiteral("confirmRemoveSnippetShortcut"));
        GermanTable german;
        ScopedTable scope(&german);
        QCOMPARE(strings::interface("Settings"), QStringLiteral("Einstellungen"));
        // The German table has this key under "Interface" only, so the lookup in the other context
        // falls through to the key itself.
        QCOMPARE(strings::text("Settings"), QStringLiteral("Settings"));
        QCOMPARE(strings::text("Help improve Lumetra"), QStringLiteral("Hilf, Lumetra zu verbessern"));
        QCOMPARE(strings::interface("Help improve Lumetra"), QStringLiteral("Help improve Lumetra"));
    }

    void accessorsWithoutTheirKeysShowTheArgument()
    {
        QTranslator *english = strings::installedTable();
        // True only if the table was really installed, which shows that the lookups below run
        // without it.
        QVERIFY(QCoreApplication::removeTranslator(english));
        const QString deleteItems = strings::confirmDeleteItems(3);
        const QString removeShortcut = strings::confirmRemoveSnippetShortcut(QStringLiteral("Signature"));
        // The table goes back before the comparisons: a failing QCOMPARE returns at once and would
        // leave the later tests without English texts.
        QCoreApplication::installTranslator(english);
        QCOMPARE(deleteItems, QStringLiteral("3"));
        QCOMPARE(removeShortcut, QStringLiteral("Signature"));
    }

    // ---- application commands ----

    void commands_data()
    {
        QTest::addColumn<AppCommand>("command");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("helpText");
        using C = AppCommand;
        QTest::newRow("editor") << C::openClipboardEditor << "Clipboard Editor…" << QKeySequence("Ctrl+Shift+L")
                                << "Clipboard Editor… (Ctrl+Shift+L)";
        QTest::newRow("new snippet") << C::newSnippet << "New Snippet" << QKeySequence("Ctrl+N")
                                     << "New Snippet (Ctrl+N)";
        QTest::newRow("save") << C::save << "Save" << QKeySequence("Ctrl+S") << "Save (Ctrl+S)";
        QTest::newRow("discard") << C::discard << "Discard" << QKeySequence("Ctrl+D") << "Discard (Ctrl+D)";
        QTest::newRow("switch") << C::switchClipboardCollection << "Switch History and Snippets"
                                << QKeySequence("Ctrl+L") << "Switch History and Snippets (Ctrl+L)";
        QTest::newRow("settings") << C::settings << "Settings…" << QKeySequence("Ctrl+,") << "Settings… (Ctrl+,)";
        // Without keys the help text is the bare title, with no empty brackets after it.
        QTest::newRow("about") << C::about << "About Lumetra" << QKeySequence() << "About Lumetra";
        QTest::newRow("quit") << C::quit << "Quit Lumetra" << QKeySequence("Ctrl+Q") << "Quit Lumetra (Ctrl+Q)";
    }
    void commands()
    {
        QFETCH(AppCommand, command);
        QFETCH(QString, title);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, helpText);
        // The qualifier is needed because the local variable fetched above hides the function of
        // the same name; the same holds for helpText.
        QCOMPARE(lumetra::title(command), title);
        QCOMPARE(keySequence(command), keys);
        QCOMPARE(keyboardShortcut(command).has_value(), !keys.isEmpty());
        QCOMPARE(lumetra::helpText(command), helpText);

        auto *menuAction = makeAppCommandAction(command, {}, this);
        QCOMPARE(menuAction->text(), title);
        QCOMPARE(menuAction->shortcut(), keys);
        QCOMPARE(menuAction->toolTip(), helpText);
        // The test object is the parent and would otherwise keep the action of each row until the
        // end of the run. If a comparison fails first, the parent still frees it.
        delete menuAction;
    }

    void commandsInDeclarationOrder()
    {
        // A new command changes this count and needs a row in commands_data.
        QCOMPARE(allAppCommands().size(), 8);
        QCOMPARE(allAppCommands().first(), AppCommand::openClipboardEditor);
        QCOMPARE(allAppCommands().last(), AppCommand::quit);
        // The editor and the switch share the key; only Shift tells them apart.
        const auto editor = *keyboardShortcut(AppCommand::openClipboardEditor);
        const auto switchCollection = *keyboardShortcut(AppCommand::switchClipboardCollection);
        QCOMPARE(editor.key, switchCollection.key);
        QCOMPARE(editor.modifiers, switchCollection.modifiers | KeyboardShortcut::shift);
    }

    void helpTextWithAGivenTitle()
    {
        QCOMPARE(helpText(AppCommand::openClipboardEditor, QStringLiteral("Open the editor")),
                 QStringLiteral("Open the editor (Ctrl+Shift+L)"));
        // An empty title is used as given and not replaced by the command's own, so only the
        // suffix with its leading space remains.
        QCOMPARE(helpText(AppCommand::save, QString()), QStringLiteral(" (Ctrl+S)"));
        QCOMPARE(helpText(AppCommand::about, QStringLiteral("About this app")), QStringLiteral("About this app"));
    }

    void translatedTitlesKeepTheEllipsis()
    {
        GermanTable german;
        ScopedTable scope(&german);
        // The table's key is "Settings" without the ellipsis, so the ellipsis is added after the
        // lookup.
        QCOMPARE(title(AppCommand::settings), QStringLiteral("Einstellungen…"));
        QCOMPARE(title(AppCommand::openClipboardEditor), QStringLiteral("Zwischenablage-Editor…"));
        QCOMPARE(helpText(AppCommand::settings), QStringLiteral("Einstellungen… (Ctrl+,)"));
        QCOMPARE(title(AppCommand::quit), QStringLiteral("Quit Lumetra"));
    }

    void buttons()
    {
        int pressed = 0;
        // With false the button leaves the command's keys alone, and only a click runs the action.
        AppCommandButton plain(AppCommand::save, false, [&] { ++pressed; });
        QCOMPARE(plain.text(), QStringLiteral("Save"));
        QVERIFY(plain.shortcut().isEmpty());
        plain.click();
        QCOMPARE(pressed, 1);

        AppCommandButton labelled(
            AppCommand::save, true, [&] { ++pressed; }, QStringLiteral("Save & Close"));
        // A single ampersand in a button's text marks a mnemonic; doubled, it shows as one.
        QCOMPARE(labelled.text(), QStringLiteral("Save && Close"));
        // QAbstractButton::setText replaces the shortcut with the one its text names, so the keys
        // survive only when set after the text.
        QCOMPARE(labelled.shortcut(), QKeySequence("Ctrl+S"));

        AppCommandButton about(AppCommand::about, true, [] {});
        QVERIFY(about.shortcut().isEmpty());
    }

    void typingTheShortcutPressesTheButton()
    {
        // The discard button adds 1 and the save button 10, so a total of 1 proves one press of
        // the first and none of the second; both together would give 11.
        int pressed = 0;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *button = new AppCommandButton(
            AppCommand::discard, true, [&] { ++pressed; }, &window);
        layout->addWidget(button);
        auto *silent = new AppCommandButton(
            AppCommand::save, false, [&] { pressed += 10; }, &window);
        layout->addWidget(silent);
        window.show();
        window.activateWindow();
        // The shortcuts belong to this window and fire only while it is active, so the keys must
        // not be sent earlier.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Sent first, so that a wrong press of the save button would be counted before the right
        // one.
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_D, Qt::ControlModifier);
        // A shortcut presses a button through animateClick, which releases it a moment later, so
        // the count has to be waited for.
        QTRY_COMPARE(pressed, 1);
    }

    void menuEntryRunsTheAction()
    {
        int triggered = 0;
        QAction *entry = makeAppCommandAction(
            AppCommand::quit, [&] { ++triggered; }, this, false);
        QVERIFY(entry->shortcut().isEmpty());
        // The role is set explicitly; the default lets Qt guess it from the text, which a
        // translated title could defeat.
        QCOMPARE(entry->menuRole(), QAction::QuitRole);
        entry->trigger();
        QCOMPARE(triggered, 1);
        // The action's callback refers to the local counter, so the action must not outlive this
        // function under its longer-lived parent.
        delete entry;
    }
};

QTEST_MAIN(TestInterfaceStrings)
#include "tst_interfacestrings.moc"
