// The Recording Rules page offscreen over the real rules model, a fake provider for names and a
// settings file of the test: the content rows drawn from stored data of every kind, a change storing
// all three rules and the defaults removing the key, the application rows (a row without a rule,
// adding applications, the three ways of removing), the hidden remove button, the empty state and
// the page's reset.
#include "app/settings/AppPickerButton.h"
#include "app/settings/AppRecordingRulesModel.h"
#include "app/settings/RecordingRulesPage.h"
#include "app/settings/RecordingRulesRows.h"
#include "app/settings/SettingsResetButton.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/SettingsSection.h"
#include "app/ui/SourceAppIcons.h"
#include "core/model/ClipboardPreferences.h"
#include "platform/settings/UserDefaults.h"
#include "support/AwaitTask.h"
#include "support/FakeClipboardProvider.h"
#include "support/SettingsPageRig.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace lumetra;

namespace {

using Mode = RecordingMode;
using Rule = ContentRecordingRule;
// The two stored values differ in kind: the content key holds JSON bytes of a ClipboardRules, and
// the tests read the application key back through ClipboardPreferences::loadAppRecordingRules.
// Both default to rules that apply while the key is absent, so a missing key and a stored value
// mean different things below.
const QString kContentKey = ClipboardPreferences::Key::contentRecordingRules;
const QString kAppsKey = ClipboardPreferences::Key::appRecordingRules;

const QString kEditor = QStringLiteral("org.example.Editor");
const QString kTerminal = QStringLiteral("org.example.Terminal");

// The page over a model with `rules`, named by a fake provider (the editor and the terminal have
// names; any other id is named by itself), shown offscreen.
struct RecordingRulesPageFixture {
    // An invalid storedContent, the default, leaves the content key out of the settings file. A
    // valid one is written before the page is built, because the page takes the stored bytes as a
    // constructor argument. The names are given to the provider before the model asks for them.
    explicit RecordingRulesPageFixture(const AppRecordingRules &rules = {{kEditor, Mode::secure},
                                                                         {kTerminal, Mode::ignore}},
                                       const QVariant &storedContent = {})
    {
        provider->setAppName(kEditor, SourceApp{kEditor, QStringLiteral("Editor")});
        provider->setAppName(kTerminal, SourceApp{kTerminal, QStringLiteral("Terminal")});
        if (storedContent.isValid())
            defaults.setValue(kContentKey, storedContent);
        model =
            std::make_unique<AppRecordingRulesModel>(provider, rules, defaults, rig.pools.data, CancellationToken());
        // The first list of named applications is awaited before the page exists. Tests still call
        // waitForRows before they look up a row, since that also covers lists replaced later.
        refresh();
        // A key that is absent reaches the page as an empty byte array, so the page has one form
        // of "nothing stored" to deal with.
        page = std::make_unique<RecordingRulesPage>(defaults.dataValue(kContentKey).value_or(QByteArray()), model.get(),
                                                    defaults, rig.services(), CancellationToken());
        page->resize(560, 640);
        page->show();
    }
    // The page holds a plain pointer to the model, so it goes first. Work still running for the
    // model is then waited for, and the events it posted are delivered while the rig, the settings
    // and the provider are still alive. Leaving this to the members' own destruction would skip
    // the wait and the delivery.
    ~RecordingRulesPageFixture()
    {
        page.reset();
        model.reset();
        rig.pools.data.waitForDone();
        QCoreApplication::sendPostedEvents();
    }
    void refresh() { test::await(model->refresh()); }
    // Waits for the refresh a change of the set of applications started.
    void waitForRows(int count) { QTRY_COMPARE(page->appRows().size(), count); }
    // Looks a row up by its application id and gives nullptr when the page has none. The pointer
    // belongs to the page and is good until the list of rows is replaced, so look it up again
    // after a change of the set of applications.
    AppRecordingSettingsRow *row(const QString &id) const
    {
        for (AppRecordingSettingsRow *row : page->appRows()) {
            if (row->app().bundleID == id)
                return row;
        }
        return nullptr;
    }
    // The modes in the page's own row order: copies from other devices, sensitive, automatically
    // generated. This is the order of the arguments of rules(), so the two can be compared side by
    // side.
    QList<Mode> contentModes() const
    {
        QList<Mode> modes;
        for (const ContentRecordingSettingsRow *row : page->contentRows())
            modes.append(row->picker()->mode());
        return modes;
    }
    // Acts as a user picking an entry. Setting the index of a combo box from code does not emit
    // activated, which Qt keeps for user choices, so the signal is emitted by hand. A mode the
    // picker does not offer gives index -1 and fails here, but QVERIFY returns from this helper
    // alone and the calling test goes on.
    static void choose(RecordingModePicker *picker, Mode mode)
    {
        const int index = picker->findData(QVariant::fromValue(mode));
        QVERIFY(index >= 0);
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
    }

    // The order of these members matters. The rig with its worker pools comes first and so is
    // destroyed last, and the folder stands before the settings, whose initialiser asks it for the
    // file path.
    test::SettingsPageRig rig;
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    std::shared_ptr<test::FakeClipboardProvider> provider = std::make_shared<test::FakeClipboardProvider>();
    std::unique_ptr<AppRecordingRulesModel> model;
    std::unique_ptr<RecordingRulesPage> page;
};

ClipboardRules rules(Mode remote, Mode sensitive, Mode generated)
{
    return {remote, sensitive, generated};
}

} // namespace

// Qt Test runs the private slots one by one and pairs a slot with the one of the same name ending
// in _data. Each test makes its own fixture, so no settings file, model or page is carried from
// one test to the next.
class TestRecordingRulesPage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The first five rows are inputs without a usable set: no key, no bytes, cut-off JSON, a mode
    // name that does not exist, and a string where bytes are expected. They must draw normal,
    // secure, ignore. The last row differs from the defaults in all three places, so a page that
    // ignored the stored value would fail it.
    void contentRowsShowTheStoredRules_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QList<Mode>>("shown");
        const QList<Mode> defaults{Mode::normal, Mode::secure, Mode::ignore};
        QTest::newRow("absent") << QVariant() << defaults;
        QTest::newRow("empty") << QVariant(QByteArray()) << defaults;
        QTest::newRow("undecodable") << QVariant(QByteArray("{\"remote\":")) << defaults;
        // Here the unknown mode is the one for remote, while the other two fields equal their
        // defaults. The expected modes are therefore the same whether one field or the whole set
        // falls back.
        QTest::newRow("an unknown mode") << QVariant(QByteArray(R"({"remote":"drop","concealed":"secure",)"
                                                                R"("autoGenerated":"ignore"})"))
                                         << defaults;
        QTest::newRow("of another type") << QVariant(QStringLiteral("ignore")) << defaults;
        QTest::newRow("customised") << QVariant(rules(Mode::ignore, Mode::normal, Mode::secure).toJson())
                                    << QList<Mode>{Mode::ignore, Mode::normal, Mode::secure};
    }

    void contentRowsShowTheStoredRules()
    {
        QFETCH(QVariant, stored);
        QFETCH(QList<Mode>, shown);
        // The application rules are empty here, which keeps the content rows the sole subject.
        RecordingRulesPageFixture fixture({}, stored);
        QCOMPARE(fixture.contentModes(), shown);
    }

    void contentRowsAreTheRelabelledRulesWithAllModes()
    {
        RecordingRulesPageFixture fixture;
        const QList<ContentRecordingSettingsRow *> &rows = fixture.page->contentRows();
        // The count is checked before the rows are taken by index below; a failure ends the test
        // before at() could run past the end.
        QCOMPARE(rows.size(), 3);
        QStringList titles;
        for (const ContentRecordingSettingsRow *row : rows) {
            titles.append(row->picker()->accessibleName());
            QCOMPARE(row->picker()->offeredModes(), (QList<Mode>{Mode::normal, Mode::secure, Mode::ignore}));
            // The picker has no visible label of its own: the row's title is its accessible name.
            QVERIFY(!row->findChildren<QLabel *>().isEmpty());
        }
        QCOMPARE(titles, (QStringList{"Copies from other devices", "Marked as sensitive",
                                      "Marked as automatically generated"}));
        QCOMPARE(rows.first()->findChild<QLabel *>(QStringLiteral("subtitle"))->text(),
                 QStringLiteral("Copies the copying app marks as coming from another device."));
        // The middle row explains itself by its title, so no subtitle label may exist there, not
        // even an empty one.
        QVERIFY(!rows.at(1)->findChild<QLabel *>(QStringLiteral("subtitle")));
        QStringList entries;
        for (int i = 0; i < rows.first()->picker()->count(); ++i)
            entries.append(rows.first()->picker()->itemText(i));
        QCOMPARE(entries, (QStringList{"Save Normally", "Save as Secure", "Ignore"}));
    }

    void aContentChangeStoresAllThreeAndTheDefaultsRemoveTheKey()
    {
        // Undecodable data: the first change stores the complete set.
        RecordingRulesPageFixture fixture({}, QVariant(QByteArray("not json")));
        // The fallback for undecodable bytes is normal, secure, ignore. Choosing secure in the
        // first row must store secure, secure, ignore: the two untouched rows are written with the
        // modes they show, not left out.
        const QList<ContentRecordingSettingsRow *> &rows = fixture.page->contentRows();
        RecordingRulesPageFixture::choose(rows.at(0)->picker(), Mode::secure);
        QCOMPARE(ClipboardRules::fromJson(*fixture.defaults.dataValue(kContentKey)),
                 rules(Mode::secure, Mode::secure, Mode::ignore));
        RecordingRulesPageFixture::choose(rows.at(2)->picker(), Mode::normal);
        QCOMPARE(ClipboardRules::fromJson(*fixture.defaults.dataValue(kContentKey)),
                 rules(Mode::secure, Mode::secure, Mode::normal));
        // Back to the defaults one by one: the last change removes the key.
        RecordingRulesPageFixture::choose(rows.at(0)->picker(), Mode::normal);
        // At this point the set is normal, secure, normal. One row still differs from the
        // defaults, so the key has to stay; the next choice brings the last row back to ignore and
        // the key goes.
        QVERIFY(fixture.defaults.contains(kContentKey));
        RecordingRulesPageFixture::choose(rows.at(2)->picker(), Mode::ignore);
        QVERIFY(!fixture.defaults.contains(kContentKey));
        QCOMPARE(fixture.contentModes(), (QList<Mode>{Mode::normal, Mode::secure, Mode::ignore}));
    }

    void theRowsFollowTheStoredKey()
    {
        // Starts without a stored key and writes past the page straight into the settings. The
        // redraw is given time with QTRY_COMPARE.
        RecordingRulesPageFixture fixture;
        // Written by someone else: drawn again; a write of another key changes nothing.
        fixture.defaults.setData(kContentKey, rules(Mode::ignore, Mode::ignore, Mode::ignore).toJson());
        QTRY_COMPARE(fixture.contentModes(), (QList<Mode>{Mode::ignore, Mode::ignore, Mode::ignore}));
        fixture.defaults.setString(QStringLiteral("historyPeriod"), QStringLiteral("oneDay"));
        QCOMPARE(fixture.contentModes(), (QList<Mode>{Mode::ignore, Mode::ignore, Mode::ignore}));
        // Removing the key is a change as well, and the rows must return to the defaults instead
        // of keeping the last stored modes.
        fixture.defaults.remove(kContentKey);
        QTRY_COMPARE(fixture.contentModes(), (QList<Mode>{Mode::normal, Mode::secure, Mode::ignore}));
    }

    void applicationRowsOfferSecureAndIgnore()
    {
        RecordingRulesPageFixture fixture;
        fixture.waitForRows(2);
        // Row pointers are taken once and used throughout, which works because nothing in this
        // test changes the set of applications.
        AppRecordingSettingsRow *editor = fixture.row(kEditor);
        AppRecordingSettingsRow *terminal = fixture.row(kTerminal);
        QVERIFY(editor && terminal);
        // Sorted by name.
        QCOMPARE(fixture.page->appRows().first(), editor);
        // An application row has no entry for saving normally. The way back to the content rules
        // alone is to remove the row's rule, as the section's footer tells the user.
        QCOMPARE(editor->picker()->offeredModes(), (QList<Mode>{Mode::secure, Mode::ignore}));
        QCOMPARE(editor->picker()->mode(), Mode::secure);
        QCOMPARE(terminal->picker()->mode(), Mode::ignore);
        QCOMPARE(editor->picker()->accessibleName(), QStringLiteral("Copied content from Editor"));
        QCOMPARE(editor->removeButton()->accessibleName(), QStringLiteral("Remove recording rule for Editor"));
        QCOMPARE(editor->removeButton()->text(), QStringLiteral("Remove"));
        QCOMPARE(editor->nameLabel()->text(), QStringLiteral("Editor"));
        QCOMPARE(editor->nameLabel()->toolTip(), QStringLiteral("Editor"));
        QCOMPARE(editor->icon()->size(), QSize(28, 28));
        // A mode chosen there changes the rule and stores it; the set of applications is the same.
        const qint64 generation = fixture.model->refreshGeneration();
        RecordingRulesPageFixture::choose(editor->picker(), Mode::ignore);
        QCOMPARE(fixture.model->rules().value(kEditor), Mode::ignore);
        QCOMPARE(ClipboardPreferences::loadAppRecordingRules(fixture.defaults).value(kEditor), Mode::ignore);
        QCOMPARE(fixture.model->refreshGeneration(), generation);
        QCOMPARE(fixture.page->appRows().size(), 2);
    }

    // An id no installed application answers to is shown as itself, or under its known name for a
    // default rule's application, and marked "Not installed"; an installed one carries no mark.
    void idsNotInstalledOrOddAreShownAsThemselves()
    {
        // This id holds a space, path steps, a line break and HTML tags. The label must show it
        // letter for letter, which is why its text format is compared too: with automatic format
        // detection the tags could be drawn as bold text.
        const QString odd = QStringLiteral("bad id/../\n<b>x</b>");
        const QString missing = QStringLiteral("org.example.NotInstalled");
        // The fake provider is given no name for this id, so the readable name expected below can
        // come only from the names known for the default rules.
        const QString keepass = QStringLiteral("org.keepassxc.KeePassXC");
        RecordingRulesPageFixture fixture(
            {{odd, Mode::secure}, {missing, Mode::ignore}, {keepass, Mode::secure}, {kEditor, Mode::secure}});
        fixture.waitForRows(4);
        QVERIFY(fixture.row(odd));
        QCOMPARE(fixture.row(odd)->nameLabel()->text(), odd);
        QCOMPARE(fixture.row(odd)->nameLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(fixture.row(missing)->nameLabel()->text(), missing);
        QCOMPARE(fixture.row(missing)->picker()->mode(), Mode::ignore);
        QCOMPARE(fixture.row(keepass)->nameLabel()->text(), QStringLiteral("KeePassXC"));
        for (const QString &id : {odd, missing, keepass}) {
            QVERIFY(fixture.row(id)->statusLabel());
            QCOMPARE(fixture.row(id)->statusLabel()->text(), QStringLiteral("Not installed"));
            QVERIFY(fixture.row(id)->statusLabel()->isVisibleTo(fixture.page.get()));
        }
        QVERIFY(!fixture.row(kEditor)->statusLabel());
        // No icon to load: the neutral application glyph, not an empty frame.
        QCOMPARE(fixture.row(keepass)->icon()->shown(), SourceAppIcon::Shown::genericApp);
        // Counts the pixels that are not transparent and differ from the top left corner, taken as
        // background. More than a twentieth of the picture must be drawn: at 28 by 28 pixels that
        // is 784 / 20, so at least 40. The limit is worked out from the grabbed image, which keeps
        // it right on a scaled screen.
        const QImage drawn = fixture.row(keepass)->icon()->grab().toImage();
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                inked += qAlpha(drawn.pixel(x, y)) > 0 && drawn.pixel(x, y) != drawn.pixel(0, 0) ? 1 : 0;
        QVERIFY2(inked > drawn.width() * drawn.height() / 20, qPrintable(QString::number(inked)));
    }

    void aRowWithoutARuleReadsSecureAndChangesNothing()
    {
        RecordingRulesPageFixture fixture;
        fixture.waitForRows(2);
        AppRecordingSettingsRow *terminal = fixture.row(kTerminal);
        // The rule leaves the model at once, while the shorter list of rows comes from a later
        // refresh. Nothing from here to waitForRows(1) waits, so the checks between see the row in
        // that gap.
        fixture.model->remove(kTerminal);
        QVERIFY(!fixture.model->rules().contains(kTerminal));
        // The row stays until the list is named again, and reads secure meanwhile.
        QVERIFY(fixture.page->appRows().contains(terminal));
        QCOMPARE(terminal->picker()->mode(), Mode::secure);
        // The spy is made after the removal, so the write of the removal itself is not counted.
        // From here on a choice in the stale row must write nothing.
        QSignalSpy writes(&fixture.defaults, &UserDefaults::changed);
        // The choice is refused: ignore is picked, the row goes back to secure, and no rule is
        // made again for an application that was just removed.
        RecordingRulesPageFixture::choose(terminal->picker(), Mode::ignore);
        QCOMPARE(terminal->picker()->mode(), Mode::secure);
        QVERIFY(!fixture.model->rules().contains(kTerminal));
        QCOMPARE(writes.count(), 0);
        fixture.waitForRows(1);
    }

    void addApps_data()
    {
        QTest::addColumn<AppRecordingRules>("before");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<AppRecordingRules>("after");
        // How many times the whole map of rules is replaced, and with it how many signals and
        // writes are expected. It is 0 when no id is new and 1 however many are.
        QTest::addColumn<int>("assignments");
        const AppRecordingRules known{{kEditor, Mode::secure}, {kTerminal, Mode::ignore}};
        const QString newApp = QStringLiteral("org.example.New");
        QTest::newRow("all known") << known << QStringList{kTerminal, kEditor} << known << 0;
        QTest::newRow("an empty choice") << known << QStringList() << known << 0;
        // The terminal is already ignored and is chosen again together with a new application. It
        // keeps ignore; the new one gets secure, the mode for applications added without a rule.
        QTest::newRow("an ignore rule kept")
            << known << QStringList{kTerminal, newApp}
            << AppRecordingRules{{kEditor, Mode::secure}, {kTerminal, Mode::ignore}, {newApp, Mode::secure}} << 1;
        // Three ids with one repeated make two rules. Adding them one after the other would give
        // two signals and two writes, so the count of 1 shows that they are stored together.
        QTest::newRow("a repeated id, one assignment")
            << AppRecordingRules() << QStringList{newApp, kEditor, newApp}
            << AppRecordingRules{{newApp, Mode::secure}, {kEditor, Mode::secure}} << 1;
    }

    void addApps()
    {
        QFETCH(AppRecordingRules, before);
        QFETCH(QStringList, added);
        QFETCH(AppRecordingRules, after);
        QFETCH(int, assignments);
        RecordingRulesPageFixture fixture(before);
        // Both spies are made after the fixture, so what its setup writes or signals does not
        // count.
        QSignalSpy changes(fixture.model.get(), &AppRecordingRulesModel::rulesChanged);
        QSignalSpy writes(&fixture.defaults, &UserDefaults::changed);
        fixture.page->addApps(added);
        QCOMPARE(fixture.model->rules(), after);
        QCOMPARE(changes.count(), assignments);
        QCOMPARE(writes.count(), assignments);
        fixture.waitForRows(int(after.size()));
    }

    void thePickerButtonAddsThroughThePage()
    {
        RecordingRulesPageFixture fixture;
        AppPickerButton *picker = fixture.page->pickerButton();
        QVERIFY(picker);
        QCOMPARE(picker->toolTip(), QStringLiteral("Add app recording rules"));
        // The section's header: the title in bold, the picker in its row.
        QLabel *title = fixture.page->appsSection()->headerLabel();
        QCOMPARE(title->text(), QStringLiteral("Apps"));
        QVERIFY(title->font().bold());
        // Sharing a parent widget is how the test tells that the button sits in the header's row
        // and not among the application rows.
        QCOMPARE(picker->parentWidget(), title->parentWidget());
        QCOMPARE(fixture.page->appsSection()->footerLabel()->text(),
                 QStringLiteral("Secure items require your login password or fingerprint to view or use. If several "
                                "rules match, Ignore takes priority. Remove an app rule to use the clipboard content "
                                "rules alone."));
    }

    void removal_data()
    {
        // The three ways must end in the same state, so the data holds nothing but the way and the
        // checks after the branches are shared.
        QTest::addColumn<QString>("way");
        QTest::newRow("the button") << "button";
        QTest::newRow("the context menu") << "menu";
        QTest::newRow("the accessible action") << "accessible";
    }

    void removal()
    {
        QFETCH(QString, way);
        RecordingRulesPageFixture fixture;
        fixture.waitForRows(2);
        AppRecordingSettingsRow *editor = fixture.row(kEditor);
        if (way == QLatin1String("button")) {
            editor->removeButton()->click();
        } else if (way == QLatin1String("menu")) {
            // With this policy Qt builds the context menu from the widget's own actions.
            // Triggering the action therefore does what choosing it in the menu does, without
            // opening a menu that would block the test.
            QCOMPARE(editor->contextMenuPolicy(), Qt::ActionsContextMenu);
            QCOMPARE(editor->actions().size(), 1);
            QCOMPARE(editor->actions().first()->text(), QStringLiteral("Remove App Rule"));
            editor->actions().first()->trigger();
        } else {
            // The row is a group to assistive technology and carries the removal as a named
            // action, since its button may be hidden. The interface belongs to Qt's cache and must
            // not be deleted here.
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(editor);
            QVERIFY(accessible);
            QCOMPARE(accessible->role(), QAccessible::Grouping);
            QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Editor"));
            QVERIFY(accessible->actionInterface());
            QVERIFY(accessible->actionInterface()->actionNames().contains(QStringLiteral("Remove App Rule")));
            accessible->actionInterface()->doAction(QStringLiteral("Remove App Rule"));
        }
        QCOMPARE(fixture.model->rules(), (AppRecordingRules{{kTerminal, Mode::ignore}}));
        fixture.waitForRows(1);
        QCOMPARE(fixture.page->appRows().first()->app().bundleID, kTerminal);
    }

    void theHiddenButtonLetsTheRowHaveThePointer()
    {
        RecordingRulesPageFixture fixture;
        fixture.waitForRows(2);
        QVERIFY(QTest::qWaitForWindowExposed(fixture.page.get()));
        AppRecordingSettingsRow *editor = fixture.row(kEditor);
        QPushButton *remove = editor->removeButton();
        QVERIFY(!editor->isRemoveShown());
        QVERIFY(remove->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Where the invisible button lies, the window finds the row (Qt picks the receiver of a press
        // with childAt), and a press there is the row's; nothing is removed.
        QWindow *window = fixture.page->windowHandle();
        // The centre of the button in the row's coordinates, mapped to the page's. childAt and the
        // clicks sent to the window expect the latter.
        const QPoint onButton = editor->mapTo(fixture.page.get(), remove->geometry().center());
        QCOMPARE(fixture.page->childAt(onButton), editor);
        QSignalSpy pressed(editor, &AppRecordingSettingsRow::pressed);
        // This click is sent to the row directly, at the place of the hidden button.
        QTest::mouseClick(editor, Qt::LeftButton, {}, remove->geometry().center());
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(fixture.model->rules().size(), 2);
        // Once the pointer moved over the row, the button shows and removes.
        QTest::mouseMove(window, editor->mapTo(fixture.page.get(), QPoint(4, 4)));
        QTRY_VERIFY(editor->isHovered());
        QVERIFY(editor->isRemoveShown());
        QVERIFY(!remove->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(fixture.page->childAt(onButton), remove);
        QTest::mouseClick(window, Qt::LeftButton, {}, onButton);
        // Still the one press from before: the second click reached the button and did not pass
        // through to the row as well.
        QCOMPARE(pressed.count(), 1);
        QVERIFY(!fixture.model->rules().contains(kEditor));
    }

    void theButtonFocusedByTabWorksWithoutThePointer()
    {
        RecordingRulesPageFixture fixture;
        fixture.waitForRows(2);
        fixture.page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fixture.page.get()));
        AppRecordingSettingsRow *terminal = fixture.row(kTerminal);
        QVERIFY(!terminal->isRemoveShown());
        // Tab through the page until the terminal's button has the focus.
        for (int i = 0; i < 30 && QApplication::focusWidget() != terminal->removeButton(); ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : fixture.page.get(),
                            Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), terminal->removeButton());
        // The pointer is not over the row, so the focus alone must be what shows the button.
        // Otherwise a keyboard user would stand on something invisible.
        QVERIFY(!terminal->isHovered());
        QVERIFY(terminal->isRemoveShown());
        QTest::keyClick(terminal->removeButton(), Qt::Key_Space);
        QVERIFY(!fixture.model->rules().contains(kTerminal));
    }

    // A long list makes the controls only of the rows that have been in view; the others take the same height, and
    // make theirs when scrolled into view or reached by Tab in either direction.
    void rowsAreMadeAsTheyComeIntoView()
    {
        // Forty ids from App00 to App39. The padding to two digits keeps the order by name equal
        // to the order by number, so the last row is App39, whose odd number gives it ignore.
        AppRecordingRules many;
        for (int i = 0; i < 40; ++i)
            many.insert(QStringLiteral("org.example.App%1").arg(i, 2, 10, QLatin1Char('0')),
                        i % 2 ? Mode::ignore : Mode::secure);
        RecordingRulesPageFixture fixture(many);
        fixture.page->resize(560, 420);
        fixture.waitForRows(40);
        QVERIFY(QTest::qWaitForWindowExposed(fixture.page.get()));
        const QList<AppRecordingSettingsRow *> rows = fixture.page->appRows();
        QScrollArea *scroll = fixture.page->form()->scrollArea();
        // True when a part of the row lies inside the viewport. The row's rectangle is moved into
        // the viewport's coordinates first, because its own position is relative to its parent.
        const auto inView = [scroll](AppRecordingSettingsRow *row) {
            return QRect(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size())
                .intersects(scroll->viewport()->rect());
        };
        QTRY_VERIFY(rows.first()->isBuilt());
        int made = 0;
        for (AppRecordingSettingsRow *row : rows) {
            if (inView(row))
                QVERIFY(row->isBuilt());
            // A row not made yet must be as high as a made one. Otherwise the content would change
            // its height while it is scrolled and the rows would jump under the pointer.
            QCOMPARE(row->height(), rows.first()->height());
            made += row->isBuilt();
        }
        QVERIFY(made < 20);
        QVERIFY(!rows.last()->isBuilt());
        // Scrolled to the end: the last rows are made, showing their rules.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QVERIFY(rows.last()->isBuilt());
        QCOMPARE(rows.last()->height(), rows.first()->height());
        QCOMPARE(rows.last()->picker()->mode(), Mode::ignore);
        QVERIFY(rows.last()->picker()->isVisible());
        scroll->verticalScrollBar()->setValue(0);

        // Tab from the last control made goes on to the next row's button, which is scrolled into view.
        fixture.page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fixture.page.get()));
        // The index of the last row in the unbroken run of made rows at the top. If rows 0 to 7
        // are made, the first unmade one is 8 and the result is 7. Rows made at the far end by the
        // scrolling above do not matter, since the search stops at the first gap.
        const qsizetype lastMade =
            std::find_if(rows.cbegin(), rows.cend(), [](AppRecordingSettingsRow *row) { return !row->isBuilt(); }) -
            rows.cbegin() - 1;
        // Fails when the first row is not made, which gives -1, or when the run reaches row 30. It
        // also keeps the next index inside the list, and leaves row 30 unmade for the end of this
        // test.
        QVERIFY(lastMade >= 0 && lastMade < 30);
        AppRecordingSettingsRow *next = rows.at(lastMade + 1);
        // Within a row the button comes before the picker, so Tab from this picker has to leave
        // the row. The next row has no controls at that moment and must make them in time to take
        // the focus.
        rows.at(lastMade)->picker()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(next->isBuilt());
        QCOMPARE(QApplication::focusWidget(), next->removeButton());
        QVERIFY(next->isRemoveShown());
        QVERIFY(inView(next));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), rows.at(lastMade)->picker());
        // Backwards from the reset button: the last row's picker.
        SettingsResetButton *reset = fixture.page->findChild<SettingsResetButton *>();
        reset->button()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), rows.last()->picker());
        // The accessible action of a row not made removes it as well.
        AppRecordingSettingsRow *unmade = rows.at(30);
        QVERIFY(!unmade->isBuilt());
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(unmade);
        QVERIFY(accessible && accessible->actionInterface());
        accessible->actionInterface()->doAction(QStringLiteral("Remove App Rule"));
        QVERIFY(!fixture.model->rules().contains(unmade->app().bundleID));
    }

    void theEmptyState()
    {
        RecordingRulesPageFixture fixture({{kEditor, Mode::secure}});
        fixture.waitForRows(1);
        // No empty state may exist beside a row; the page makes it when the last row goes and
        // offers no button in it.
        QVERIFY(!fixture.page->emptyState());
        // Removes through the row's own method, without the button, the menu or the accessible
        // action tested above.
        fixture.row(kEditor)->remove();
        QTRY_VERIFY(fixture.page->emptyState());
        QVERIFY(fixture.page->appRows().isEmpty());
        QCOMPARE(fixture.page->emptyState()->title(), QStringLiteral("No App Rules"));
        QCOMPARE(fixture.page->emptyState()->description(),
                 QStringLiteral("Add an app to secure its copied content or exclude it from history."));
        QVERIFY(!fixture.page->emptyState()->actionButton());
        // The last rule removed: an empty map is stored, not the defaults.
        QVERIFY(fixture.defaults.contains(kAppsKey));
        QVERIFY(ClipboardPreferences::loadAppRecordingRules(fixture.defaults).isEmpty());
    }

    void theReset()
    {
        // Both keys start with values other than the defaults, so a reset that left out one half
        // would show.
        RecordingRulesPageFixture fixture({{kEditor, Mode::ignore}},
                                          QVariant(rules(Mode::ignore, Mode::ignore, Mode::ignore).toJson()));
        fixture.waitForRows(1);
        SettingsResetButton *reset = fixture.page->findChild<SettingsResetButton *>();
        QVERIFY(reset);
        reset->button()->click();
        QVERIFY(!fixture.defaults.contains(kContentKey));
        QVERIFY(!fixture.defaults.contains(kAppsKey));
        // The model must hold the default rules at once, without a refresh or a new page.
        QCOMPARE(fixture.model->rules(), ClipboardPreferences::Defaults::appRecordingRules());
        QTRY_COMPARE(fixture.contentModes(), (QList<Mode>{Mode::normal, Mode::secure, Mode::ignore}));
        // The default applications under their known names (the provider does not know them), not
        // installed, both secure.
        fixture.waitForRows(int(ClipboardPreferences::Defaults::appRecordingRules().size()));
        for (AppRecordingSettingsRow *row : fixture.page->appRows()) {
            QCOMPARE(row->nameLabel()->text(),
                     ClipboardPreferences::Defaults::knownAppName(row->app().bundleID).value_or(QString()));
            QVERIFY(!row->isInstalled());
            QCOMPARE(row->picker()->mode(), Mode::secure);
        }
    }
};

// QTEST_MAIN makes the application object the widgets need. The include after it brings in moc's
// output, required because a class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestRecordingRulesPage)
#include "tst_recordingrulespage.moc"
