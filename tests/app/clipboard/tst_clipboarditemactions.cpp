// The item actions (raw values, titles, tooltips, titles for several items, in-app shortcuts and
// their Linux display texts), the menu rule with its sections, and the menu it renders.
#include "app/clipboard/ClipboardActionListView.h"
#include "app/items/ClipboardItemAction.h"
#include "app/items/ClipboardMenuItem.h"

#include <QAction>
#include <QMenu>
#include <QSet>
#include <QTest>

using namespace lumetra;

namespace {

using Action = ClipboardItemAction;
using Kind = ClipboardPreviewKind;

// Reduces the rows to their ids, separators included, so that order and grouping can be compared
// as one list.
QStringList ids(const QList<ClipboardMenuItem> &rows)
{
    QStringList result;
    for (const ClipboardMenuItem &row : rows)
        result.append(row.id());
    return result;
}

// "typeText | organize: saveAsSnippet" → action-typeText, separator-organize, action-saveAsSnippet.
QStringList expectedIds(const QString &layout)
{
    QStringList result;
    // Sections are divided by " | ". "typeText | delete: delete" becomes action-typeText,
    // separator-delete, action-delete.
    for (const QString &section : layout.split(QStringLiteral(" | "), Qt::SkipEmptyParts)) {
        QString actions = section;
        // A name before the colon asks for a separator in front of the section. The first section
        // of a layout is written without a name, because a menu does not start with a separator.
        const qsizetype colon = section.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            result.append(QStringLiteral("separator-") + section.left(colon));
            actions = section.mid(colon + 1);
        }
        // The text after the colon starts with a space, so the split yields an empty first part,
        // which has to be skipped.
        for (const QString &action : actions.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            result.append(QStringLiteral("action-") + action);
    }
    return result;
}

} // namespace

// Makes the optional usable as a column type in the test tables. The macro specialises a Qt
// template and therefore stands outside the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<bool>)

class TestClipboardItemActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rawValues()
    {
        const QList<Action> &all = allClipboardItemActions();
        // A new action changes this count and also needs a row in texts_data, which has one for
        // each of the 21.
        QCOMPARE(all.size(), 21);
        for (qsizetype index = 0; index < all.size(); ++index) {
            // The list is in the order of the enum values, without gaps, so a position in it can
            // stand for the action.
            QCOMPARE(int(all[index]), int(index));
            // The round trip also shows that raw values are unique: if two actions shared one, the
            // lookup could return only one of them and the other would fail here.
            QCOMPARE(clipboardItemActionFromRaw(toRaw(all[index])), all[index]);
        }
        QCOMPARE(toRaw(Action::typeText), QStringLiteral("typeText"));
        // The enumerator has an underscore because delete is a C++ keyword. The raw value does not
        // carry it over.
        QCOMPARE(toRaw(Action::delete_), QStringLiteral("delete"));
        QCOMPARE(toRaw(Action::saveToFile), QStringLiteral("saveToFile"));
        // The lookup is exact, including upper and lower case, and a name it does not know gives
        // no action.
        QCOMPARE(clipboardItemActionFromRaw(QStringLiteral("Copy")), std::nullopt);
        QCOMPARE(clipboardItemActionFromRaw(QString()), std::nullopt);
    }

    void texts_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("help");
        QTest::addColumn<QString>("shortcut"); // the display text; empty for none
        QTest::addColumn<QString>("severalItems");
        // Titles and help texts come in as QString, whose conversion from a literal reads UTF-8,
        // since they contain characters such as "…" and "’". The raw values and key names are
        // plain ASCII, so Latin-1 is enough for them.
        const auto row = [](const char *raw, const QString &title, const QString &help, const char *keys,
                            const QString &several) {
            QTest::newRow(raw) << QString::fromLatin1(raw) << title << help << QString::fromLatin1(keys) << several;
        };
        row("typeText", "Type Text",
            "Type Text (Ctrl+Return). Enters your clip as keystrokes, for fields that don’t accept paste.",
            "Ctrl+Return", "Type Text");
        // An action without a shortcut has its title as its help text. With a shortcut the keys
        // follow in brackets, as in "Edit (Ctrl+E)".
        row("copy", "Copy", "Copy", "", "Copy");
        row("unlock", "Unlock", "Unlock", "", "Unlock");
        row("lock", "Lock", "Lock", "", "Lock");
        row("info", "Clip Info", "Clip Info", "", "Clip Info");
        row("newSnippet", "New", "New", "", "New");
        row("confirmDeleteSnippet", "Delete Snippet", "Delete Snippet", "", "Delete Snippet");
        row("share", "Share…", "Share…", "", "Share…");
        row("editContent", "Edit", "Edit (Ctrl+E)", "Ctrl+E", "Edit");
        // Here the help explains the effect and does not repeat the title. The same goes for
        // Revert to Rich Text below.
        row("toggleProtection", "Secure Item",
            "Require your login password or fingerprint to view, edit, or use its content.", "", "Secure Item");
        row("duplicateSnippet", "Duplicate", "Duplicate", "", "Duplicate");
        row("convertToPlainText", "Convert to Plain Text", "Convert to Plain Text", "", "Convert to Plain Text");
        row("revertToRichText", "Revert to Rich Text",
            "Restore the rich text and attachments from before conversion, replacing plain-text edits.", "",
            "Revert to Rich Text");
        row("saveAsSnippet", "Save as Snippet", "Save as Snippet (Ctrl+S)", "Ctrl+S", "Save as Snippet");
        row("deleteSnippet", "Delete Snippet…", "Delete Snippet… (Shift+Delete)", "Shift+Delete", "Delete Snippet…");
        // With several items selected this acts on the first one, and the title says so. Copy Path
        // instead covers them all and turns into the plural.
        row("reveal", "Reveal", "Reveal (Ctrl+R)", "Ctrl+R", "Reveal First Item");
        row("copyPath", "Copy Path", "Copy Path (Ctrl+Shift+C)", "Ctrl+Shift+C", "Copy File Paths");
        row("openURL", "Open", "Open (Ctrl+O)", "Ctrl+O", "Open First Item");
        row("showInFinder", "Show in File Manager", "Show in File Manager (Ctrl+Shift+O)", "Ctrl+Shift+O",
            "Show in File Manager");
        row("delete", "Delete", "Delete (Shift+Delete)", "Shift+Delete", "Delete");
        row("saveToFile", "Save to File…", "Save to File… (Ctrl+Shift+S)", "Ctrl+Shift+S", "Save First Item to File…");
    }
    void texts()
    {
        QFETCH(QString, raw);
        QFETCH(QString, title);
        QFETCH(QString, help);
        QFETCH(QString, shortcut);
        QFETCH(QString, severalItems);
        const Action action = *clipboardItemActionFromRaw(raw);
        // QFETCH has declared local variables called title, help and shortcut, which hide the
        // functions of the same names. The namespace has to be written out to reach them.
        QCOMPARE(lumetra::title(action), title);
        QCOMPARE(lumetra::help(action), help);
        const std::optional<KeyboardShortcut> keys = lumetra::shortcut(action);
        // An action without a shortcut is compared as an empty text, which matches the empty cell
        // of its row.
        QCOMPARE(keys ? keys->displayText() : QString(), shortcut);
        // Qt's own text of the key sequence reads the same, but for its shorter name of Delete.
        QCOMPARE(keySequence(action).toString(QKeySequence::NativeText),
                 QString(shortcut).replace(QLatin1String("Delete"), QLatin1String("Del")));
        // The wording for several items starts at two. Zero and even a negative count fall back to
        // the ordinary title.
        for (const qint64 count : {-1, 0, 1})
            QCOMPARE(titleForItemCount(action, count), title);
        QCOMPARE(titleForItemCount(action, 2), severalItems);
        QCOMPARE(titleForItemCount(action, 5), severalItems);
    }

    void shortcutsAreFewAndOneIsShared()
    {
        QList<QKeySequence> sequences;
        for (const Action action : allClipboardItemActions()) {
            // Actions without a shortcut are left out; their empty sequences would otherwise count
            // as one more distinct entry in the set below.
            if (shortcut(action))
                sequences.append(keySequence(action));
        }
        QCOMPARE(sequences.size(), 10);
        // Ten shortcuts but nine different ones, so exactly one is used twice. The next line says
        // which: a menu offers either Delete or Delete Snippet, depending on the entry, so the two
        // do not compete.
        QCOMPARE(QSet<QKeySequence>(sequences.begin(), sequences.end()).size(), 9);
        QCOMPARE(keySequence(Action::delete_), keySequence(Action::deleteSnippet));
    }

    void menuItems_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("snippet");
        // Governs the two conversions only. "editContent" is in the menu of entries that cannot be
        // edited as well, as the first row shows.
        QTest::addColumn<bool>("canEdit");
        // Without a value the preview kind decides: rich text and links can be typed, a PNG image
        // cannot. A value overrides the kind.
        QTest::addColumn<std::optional<bool>>("canType");
        QTest::addColumn<std::optional<bool>>("canConvert");
        QTest::addColumn<bool>("canRevert");
        QTest::addColumn<QStringList>("excluded");
        QTest::addColumn<QString>("layout");
        const std::optional<bool> absent, yes = true, no = false;
        // The layout is the expected menu in the notation that expectedIds reads.
        QTest::newRow("typable plain history item")
            << Kind::plainText << false << false << yes << absent << false << QStringList()
            << "typeText | organize: saveAsSnippet editContent toggleProtection | content: reveal share | "
               "delete: delete";
        // For a snippet, "saveAsSnippet" gives way to "duplicateSnippet" and "delete" to
        // "deleteSnippet". The file kind adds opening, showing in the file manager and copying the
        // path.
        QTest::newRow("typable file snippet")
            << Kind::file << true << true << yes << absent << false << QStringList()
            << "typeText | organize: editContent toggleProtection duplicateSnippet | "
               "content: openURL reveal share showInFinder copyPath | delete: deleteSnippet";
        QTest::newRow("editable rtf offers both conversions")
            << Kind::rtf << false << true << absent << absent << true << QStringList()
            << "typeText | organize: saveAsSnippet editContent toggleProtection convertToPlainText "
               "revertToRichText | content: reveal share | delete: delete";
        // Not being editable outweighs the other facts: canConvert and canRevert are both true
        // here, and still neither conversion is offered.
        QTest::newRow("rtf that cannot be edited offers neither")
            << Kind::rtf << false << false << absent << yes << true << QStringList()
            << "typeText | organize: saveAsSnippet editContent toggleProtection | content: reveal share | "
               "delete: delete";
        QTest::newRow("plain text converts when told so")
            << Kind::plainText << false << true << absent << yes << false << QStringList()
            << "typeText | organize: saveAsSnippet editContent toggleProtection convertToPlainText | "
               "content: reveal share | delete: delete";
        QTest::newRow("html told it cannot convert")
            << Kind::html << false << true << absent << no << false << QStringList()
            << "typeText | organize: saveAsSnippet editContent toggleProtection | content: reveal share | "
               "delete: delete";
        // The use and content sections have no actions, so they leave no separator behind. The
        // organize section comes first and is therefore written without its name.
        QTest::newRow("unknown, not typable: no use, no content")
            << Kind::unknown << false << false << no << absent << false << QStringList()
            << "saveAsSnippet editContent toggleProtection | delete: delete";
        QTest::newRow("image by its kind: not typable")
            << Kind::png << false << false << absent << absent << false << QStringList()
            << "saveAsSnippet editContent toggleProtection | content: saveToFile reveal share | delete: delete";
        QTest::newRow("link by its kind: typable")
            << Kind::url << true << false << absent << absent << false << QStringList()
            << "typeText | organize: editContent toggleProtection duplicateSnippet | "
               "content: openURL reveal share | delete: deleteSnippet";
        // Excluding each action of a section removes its separator too, so the content section
        // follows directly after "typeText".
        QTest::newRow("organize excluded whole") << Kind::plainText << false << false << yes << absent << false
                                                 << QStringList{"saveAsSnippet", "editContent", "toggleProtection"}
                                                 << "typeText | content: reveal share | delete: delete";
        QTest::newRow("first section excluded: no leading separator")
            << Kind::pdf << false << false << absent << absent << false << QStringList{"typeText"}
            << "saveAsSnippet editContent toggleProtection | content: saveToFile reveal share | delete: delete";
        // The facts would allow typing, converting and reverting, but the exclusions are applied
        // on top of them. A single row remains, without a separator.
        QTest::newRow("everything but delete excluded")
            << Kind::tiff << false << true << yes << yes << true
            << QStringList{"typeText",         "saveAsSnippet", "editContent",
                           "toggleProtection", "saveToFile",    "convertToPlainText",
                           "revertToRichText", "reveal",        "share"}
            << "delete";
    }
    void menuItems()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, snippet);
        QFETCH(bool, canEdit);
        QFETCH(std::optional<bool>, canType);
        QFETCH(std::optional<bool>, canConvert);
        QFETCH(bool, canRevert);
        QFETCH(QStringList, excluded);
        QFETCH(QString, layout);
        ClipboardMenuFacts facts{kind, snippet, canEdit, canType, canConvert, canRevert, {}};
        // The set of excluded actions is the last member of the facts. It starts out empty above
        // and is filled here from the raw names in the row.
        for (const QString &raw : excluded)
            facts.excludedActions.insert(*clipboardItemActionFromRaw(raw));
        const QList<ClipboardMenuItem> rows = clipboardMenuItems(facts);
        // Comes before the checks on first and last, which need a list that is not empty: each
        // layout contains at least a delete action.
        QCOMPARE(ids(rows), expectedIds(layout));
        // No separator starts or ends the list, none follows another.
        QVERIFY(!rows.first().isSeparator() && !rows.last().isSeparator());
        for (qsizetype i = 1; i < rows.size(); ++i)
            QVERIFY(!(rows[i].isSeparator() && rows[i - 1].isSeparator()));
    }

    void contentActionsByKind()
    {
        // An empty list here is the reason why the menu of an unknown kind has no content section.
        QCOMPARE(clipboardContentActions(Kind::unknown), QList<Action>());
        QCOMPARE(clipboardContentActions(Kind::rtfd), (QList<Action>{Action::reveal, Action::share}));
        QCOMPARE(clipboardContentActions(Kind::tiff),
                 (QList<Action>{Action::saveToFile, Action::reveal, Action::share}));
        // The order of the sections in the menu. The names are also the second half of the
        // separator ids, as in "separator-organize".
        QCOMPARE(clipboardMenuSections(), (QStringList{"use", "organize", "content", "delete"}));
    }

    void renderedMenu_data()
    {
        // No value means that the switch is not shown at all, which is different from false, where
        // it is shown unchecked.
        QTest::addColumn<std::optional<bool>>("isSecure");
        QTest::addColumn<bool>("canChange");
        QTest::newRow("secure switch hidden") << std::optional<bool>() << true;
        QTest::newRow("secure, may change") << std::optional<bool>(true) << true;
        QTest::newRow("not secure, greyed out") << std::optional<bool>(false) << false;
    }
    void renderedMenu()
    {
        QFETCH(std::optional<bool>, isSecure);
        QFETCH(bool, canChange);
        QList<Action> chosen;
        ClipboardActionListView view;
        // A typable file in the history that cannot be edited. The kind brings the content actions
        // whose titles depend on the number of items.
        view.facts = {Kind::file, false, false, true, std::nullopt, false, {}};
        // More than one, so the texts checked below are those for several items.
        view.itemCount = 3;
        view.isSecure = isSecure;
        view.canChangeProtection = canChange;
        view.actionHandler = [&chosen](Action action) { chosen.append(action); };
        QMenu menu;
        view.addTo(&menu);
        // QMenu does not show the tooltips of its actions unless told to, so the help texts would
        // otherwise stay invisible.
        QVERIFY(menu.toolTipsVisible());

        QStringList names;
        for (const QAction *action : menu.actions())
            names.append(action->objectName());
        QStringList expected = ids(view.menuItems());
        // The switch is taken out of the expected list by hand, because whether it is shown is a
        // setting of the view and not part of the facts behind the menu rule.
        if (!isSecure)
            expected.removeAll(QStringLiteral("action-toggleProtection"));
        QCOMPARE(names, expected);

        // Returns null when the menu has no such action. The check on the switch further down
        // relies on this.
        const auto find = [&menu](const char *name) {
            return menu.findChild<QAction *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
        };
        QVERIFY(find("separator-organize")->isSeparator());
        QAction *reveal = find("action-reveal");
        QCOMPARE(reveal->text(), QStringLiteral("Reveal First Item"));
        // The tooltip keeps the wording for a single item, even though the text beside it has
        // changed to "Reveal First Item".
        QCOMPARE(reveal->toolTip(), QStringLiteral("Reveal (Ctrl+R)"));
        QCOMPARE(reveal->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
        QVERIFY(!reveal->icon().isNull());
        QCOMPARE(find("action-copyPath")->text(), QStringLiteral("Copy File Paths"));
        QVERIFY(find("action-copyPath")->icon().isNull());
        for (const char *name : {"action-typeText", "action-saveAsSnippet", "action-editContent", "action-delete"})
            QVERIFY2(!find(name)->icon().isNull(), name);
        QVERIFY(find("action-delete")->property("lumetraDestructive").toBool());
        QVERIFY(!find("action-share")->property("lumetraDestructive").toBool());

        // Skipped in the first row, where the switch is hidden. When it is there, isSecure has a
        // value and can be dereferenced.
        if (QAction *toggle = find("action-toggleProtection")) {
            QVERIFY(toggle->isCheckable());
            QCOMPARE(toggle->isChecked(), *isSecure);
            QCOMPARE(toggle->isEnabled(), canChange);
            QCOMPARE(toggle->text(), QStringLiteral("Secure Item"));
            QCOMPARE(toggle->toolTip(), help(Action::toggleProtection));
            // Triggering a disabled action does nothing, so in the greyed-out row the handler must
            // not hear of it.
            toggle->trigger();
        }
        find("action-delete")->trigger();
        reveal->trigger();
        QList<Action> expectedChoices{Action::delete_, Action::reveal};
        // The switch was triggered first and so leads the list: toggleProtection, delete_, reveal
        // when it may change, and only the last two otherwise.
        if (isSecure && canChange)
            expectedChoices.prepend(Action::toggleProtection);
        QCOMPARE(chosen, expectedChoices);
    }

    // The drawn symbols follow the palette: dark text on a light menu, light text on a dark one.
    void drawnSymbolsFollowThePalette()
    {
        QPalette light, dark;
        light.setColor(QPalette::Text, Qt::black);
        dark.setColor(QPalette::Text, Qt::white);
        const QImage onLight = clipboardActionSymbol(Action::delete_, light).pixmap(32).toImage();
        const QImage onDark = clipboardActionSymbol(Action::delete_, dark).pixmap(32).toImage();
        // If the icon theme has its own delete symbol, the drawn one is not what gets tested, and
        // a theme's colours need not follow the palette.
        if (!QIcon::fromTheme(QStringLiteral("edit-delete")).isNull())
            QSKIP("the icon theme provides the symbol");
        const auto darkestAndLightest = [](const QImage &image) {
            // Each extreme starts at the opposite end of the range, so the first pixel that counts
            // replaces both.
            int darkest = 255, lightest = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    // Smoothed edges are partly transparent, and their colour says little about
                    // the ink. Only nearly opaque pixels are measured.
                    if (pixel.alpha() < 200)
                        continue;
                    darkest = std::min(darkest, pixel.lightness());
                    lightest = std::max(lightest, pixel.lightness());
                }
            }
            return std::pair(darkest, lightest);
        };
        // If even the lightest pixel has lightness 0, the whole symbol is black. On the dark menu
        // it is the other way round: the darkest must be 255.
        QCOMPARE(darkestAndLightest(onLight).second, 0);
        QCOMPARE(darkestAndLightest(onDark).first, 255);
        // Not each action has a symbol. One without gives a null icon, not a blank picture.
        QVERIFY(clipboardActionSymbol(Action::copy, light).isNull());
    }
};

QTEST_MAIN(TestClipboardItemActions)
#include "tst_clipboarditemactions.moc"
