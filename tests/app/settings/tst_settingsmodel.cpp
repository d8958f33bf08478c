// The settings window's model: the pages and their names, the page history as a browser keeps it,
// whether a snippet's shortcut may be acted on, clearing the history, and the stored settings the
// pages are made with when nothing (or something of another type) is stored.
#include "app/access/SnippetLibrary.h"
#include "app/settings/AppRecordingRulesModel.h"
#include "app/settings/KeycodeTypingAppsModel.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsPage.h"
#include "app/settings/SettingsPageInputs.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/WorkerPool.h"
#include "platform/settings/UserDefaults.h"
#include "support/AwaitTask.h"
#include "support/ScriptedSnippetLoads.h"
#include "support/TemporaryHistory.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

using namespace lumetra;

namespace {

using P = SettingsPage;

// One step of a walk through the pages.
struct Step {
    enum Kind { navigate, back, forward } kind;
    // Read for navigate steps alone. The default lets a back or forward step be made from its
    // kind, and the walk ignores the page it then carries.
    P page = P::general;
};
Step to(P page)
{
    return {Step::navigate, page};
}
const Step back{Step::back};
const Step forward{Step::forward};

// Each call draws a fresh random id, so two records with the same title are still different
// snippets. A test that needs the id later has to keep the returned record.
SnippetRecord snippet(const QString &name, std::optional<SnippetShortcut> shortcut = std::nullopt)
{
    SnippetRecord record;
    record.record.id = QUuid::createUuid();
    record.record.title = name;
    record.shortcut = shortcut;
    return record;
}

// The pointers are copied into the coroutine frame, so the library and the flag must outlive the
// returned task. The flag is set after the load has ended without an exception; a load that throws
// leaves it false, and a wait on it runs out.
QCoro::Task<> reloadLibrary(SnippetLibrary *library, bool *loaded)
{
    co_await library->reload({});
    *loaded = true;
}

// A settings model over a library whose one load the test ends.
struct SettingsModelFixture {
    // `stored`: settings stored before the model is made.
    explicit SettingsModelFixture(std::shared_ptr<ClipboardHistory> history = {}, const QVariantMap &stored = {})
        : defaults(storedSettings(folder, stored)), library(history, loads.loader()), shortcuts(&library, history),
          model(history,
                new AppRecordingRulesModel(std::make_shared<test::FakeClipboardProvider>(), {}, defaults, pool, {}),
                new KeycodeTypingAppsModel(defaults, std::make_shared<test::FakeClipboardProvider>(), pool), &shortcuts,
                pool)
    {}
    // Runs while `defaults` is being initialized, when `folder` is the one member already built.
    // Being static and taking the folder as an argument, it cannot touch the members that do not
    // exist yet.
    static QString storedSettings(const QTemporaryDir &folder, const QVariantMap &stored)
    {
        const QString path = folder.filePath(QStringLiteral("settings.json"));
        UserDefaults writer(path);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            writer.setValue(it.key(), *it);
        // The writer is a separate object on the same path as `defaults`, which is opened as soon
        // as this returns. The values have to be in the file by then, or the models would be made
        // as if nothing were stored.
        writer.synchronize();
        return path;
    }
    // The order of these members matters. They are built from top to bottom, and each is handed to
    // a later one: the folder to the defaults, the loads to the library, the library to the
    // shortcuts, and the defaults, pool and shortcuts to the models. Destruction runs the other
    // way, so the settings model goes first, while what it was given still exists, and the folder
    // goes last.
    QTemporaryDir folder;
    UserDefaults defaults;
    WorkerPool pool{QStringLiteral("settings-test"), 2};
    test::ScriptedSnippetLoads loads;
    SnippetLibrary library;
    SnippetShortcuts shortcuts;
    SettingsModel model;
};

} // namespace

// Columns of test data travel as QVariant, which needs these types known to Qt's meta-type system.
// Declaring Step covers the QList<Step> column too, since Qt derives a list's meta-type from its
// element. The macro specializes a Qt template and so has to stand outside any namespace.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(std::optional<lumetra::SettingsPage>)
Q_DECLARE_METATYPE(lumetra::SettingsPageInputs)

class TestSettingsModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The Typing page's list as the model is made: the built-in one when nothing is stored, none for
    // a stored empty list.
    void keycodeTypingApps()
    {
        SettingsModelFixture nothingStored;
        QCOMPARE(nothingStored.model.keycodeTypingApps()->bundleIDs(),
                 QStringList{QStringLiteral("org.remmina.Remmina")});
        // The fixture makes this model with plain `new` and no parent. The settings model has to
        // adopt it, and as its QObject parent deletes it in its own destructor.
        QCOMPARE(nothingStored.model.keycodeTypingApps()->parent(), &nothingStored.model);
        // The key is present here, though its list is empty. If an empty list counted as nothing
        // stored, the built-in entry would return each time the model is made after the list had
        // been emptied.
        SettingsModelFixture emptyStored({}, {{QStringLiteral("keycodeTypingApps"), QVariantList()}});
        QVERIFY(emptyStored.model.keycodeTypingApps()->bundleIDs().isEmpty());
    }

    void pages_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<std::optional<P>>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("general") << "general" << std::optional(P::general) << "General"
                                 << "gearshape";
        QTest::newRow("shortcuts") << "shortcuts" << std::optional(P::shortcuts) << "Shortcuts"
                                   << "keyboard";
        QTest::newRow("recording rules") << "recordingRules" << std::optional(P::recordingRules) << "Recording Rules"
                                         << "line.3.horizontal.decrease.circle";
        QTest::newRow("typing") << "typing" << std::optional(P::typing) << "Typing"
                                << "text.cursor";
        QTest::newRow("advanced") << "advanced" << std::optional(P::advanced) << "Advanced"
                                  << "slider.horizontal.3";
        QTest::newRow("support") << "support" << std::optional(P::support) << "Support"
                                 << "questionmark.circle";
        // Names are matched exactly, with no case folding or trimming. The rows from here on
        // expect no page, and their empty title and symbol are not compared.
        QTest::newRow("capital letter") << "Typing" << std::optional<P>() << ""
                                        << "";
        QTest::newRow("another case's spelling") << "recordingrules" << std::optional<P>() << ""
                                                 << "";
        QTest::newRow("padded") << " typing" << std::optional<P>() << ""
                                << "";
        QTest::newRow("empty") << "" << std::optional<P>() << ""
                               << "";
    }

    void pages()
    {
        QFETCH(QString, raw);
        QFETCH(std::optional<P>, page);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        QCOMPARE(settingsPageFromRaw(raw), page);
        // Without a page there is nothing to convert back or to name, so the refusal above is the
        // whole check for such a row.
        if (!page)
            return;
        QCOMPARE(toRaw(*page), raw);
        QCOMPARE(settingsPageTitle(*page), title);
        QCOMPARE(settingsPageSymbol(*page), symbol);
    }

    void pagesInSidebarOrder()
    {
        // List equality covers order and length, so adding, dropping or moving a page means
        // changing this line as well.
        QCOMPARE(allSettingsPages(),
                 (QList<P>{P::general, P::shortcuts, P::recordingRules, P::typing, P::advanced, P::support}));
    }

    // Each walk starts from a history of General alone at index 0, and the index counts from zero.
    void navigation_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QList<P>>("history");
        QTest::addColumn<int>("index");
        QTest::newRow("a new navigation") << QList<Step>() << QList<P>{P::general} << 0;
        QTest::newRow("the current page again") << QList<Step>{to(P::general)} << QList<P>{P::general} << 0;
        QTest::newRow("two pages") << QList<Step>{to(P::shortcuts), to(P::recordingRules)}
                                   << QList<P>{P::general, P::shortcuts, P::recordingRules} << 2;
        QTest::newRow("back on the first page") << QList<Step>{back} << QList<P>{P::general} << 0;
        QTest::newRow("forward on the last page")
            << QList<Step>{to(P::typing), forward} << QList<P>{P::general, P::typing} << 1;
        QTest::newRow("back") << QList<Step>{to(P::typing), to(P::advanced), back}
                              << QList<P>{P::general, P::typing, P::advanced} << 1;
        // After two navigations the history is General, Typing, Advanced at index 2. Going back
        // moves to index 1, and Support then replaces everything after it, giving General, Typing,
        // Support at index 2.
        QTest::newRow("a new page drops the forward pages")
            << QList<Step>{to(P::typing), to(P::advanced), back, to(P::support)}
            << QList<P>{P::general, P::typing, P::support} << 2;
        // Going back lands on Typing, so navigating to Typing changes nothing: Advanced stays
        // ahead and the index stays 1.
        QTest::newRow("the current page keeps the forward pages")
            << QList<Step>{to(P::typing), to(P::advanced), back, to(P::typing)}
            << QList<P>{P::general, P::typing, P::advanced} << 1;
        // The index goes 2, 1, 0 and then 1, while the list itself is left alone.
        QTest::newRow("back twice and forward") << QList<Step>{to(P::typing), to(P::advanced), back, back, forward}
                                                << QList<P>{P::general, P::typing, P::advanced} << 1;
        QTest::newRow("pages are not merged")
            << QList<Step>{to(P::typing), to(P::general)} << QList<P>{P::general, P::typing, P::general} << 2;
    }

    void navigation()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QList<P>, history);
        QFETCH(int, index);
        // The value and the model that holds it walk the same way.
        SettingsNavigation navigation;
        SettingsModelFixture fixture;
        QSignalSpy changes(&fixture.model, &SettingsModel::navigationChanged);
        int expectedChanges = 0;
        for (const Step &step : steps) {
            // The copy shows afterwards whether the step had any effect. The model must signal
            // once for a step that changes the navigation and stay silent otherwise: the walk that
            // navigates to its current page at the end has four steps but three signals.
            const SettingsNavigation before = navigation;
            switch (step.kind) {
            case Step::navigate:
                navigation.navigate(step.page);
                fixture.model.navigate(step.page);
                break;
            case Step::back:
                navigation.goBack();
                fixture.model.goBack();
                break;
            case Step::forward:
                navigation.goForward();
                fixture.model.goForward();
                break;
            }
            expectedChanges += before == navigation ? 0 : 1;
        }
        QCOMPARE(navigation.history, history);
        QCOMPARE(navigation.index, index);
        QCOMPARE(navigation.currentPage(), history.at(index));
        // With three pages at index 1 both directions are open; with General alone both are
        // closed.
        QCOMPARE(navigation.canGoBack(), index > 0);
        QCOMPARE(navigation.canGoForward(), index < history.size() - 1);
        QCOMPARE(fixture.model.navigation(), navigation);
        QCOMPARE(changes.count(), expectedChanges);
    }

    void canRemoveShortcut_data()
    {
        QTest::addColumn<QString>("snippet");
        QTest::addColumn<bool>("removing");
        QTest::addColumn<bool>("answer");
        QTest::newRow("with a shortcut") << "Signature" << false << true;
        QTest::newRow("with a shortcut being removed") << "Signature" << true << false;
        QTest::newRow("without a shortcut") << "Address" << false << false;
        QTest::newRow("no such snippet") << "" << false << false;
    }

    void canRemoveShortcut()
    {
        QFETCH(QString, snippet);
        QFETCH(bool, removing);
        QFETCH(bool, answer);
        SettingsModelFixture fixture;
        // The fetched column `snippet` hides the helper of that name, hence the leading `::`.
        const SnippetRecord withShortcut = ::snippet(QStringLiteral("Signature"), SnippetShortcut{9, 256});
        const SnippetRecord without = ::snippet(QStringLiteral("Address"));
        bool loaded = false;
        // A QCoro task starts running when it is called, so the load is already waiting when the
        // next line ends it. The rest of the coroutine may need the event loop, which QTRY_VERIFY
        // keeps turning.
        QCoro::Task<> reloading = reloadLibrary(&fixture.library, &loaded);
        fixture.loads.succeed(0, QList<SnippetRecord>{withShortcut, without});
        QTRY_VERIFY(loaded);
        // A name that is neither title gets a new random id, which the loaded library cannot
        // contain.
        const QUuid id = snippet == QLatin1String("Signature") ? withShortcut.id()
                         : snippet == QLatin1String("Address") ? without.id()
                                                               : QUuid::createUuid();
        // A removal held at its store write until the answer is read, then failing.
        bool released = false;
        fixture.shortcuts.setRemoveStoredShortcut([&released](QUuid) -> QCoro::Task<> {
            // Sleeping by co_await gives the thread back to the event loop between looks at the
            // flag. A blocking wait would stop the test itself from ever setting it.
            while (!released)
                co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            throw std::runtime_error("held");
        });
        // The removal begins as soon as its task is made, so the task is created just for the rows
        // that want one and is held until the end of the test.
        std::optional<QCoro::Task<>> removal;
        if (removing) {
            removal.emplace(fixture.shortcuts.removeShortcut(id));
            // Makes sure the removal is really pending; otherwise the answer below would not be
            // tested against one.
            QVERIFY(fixture.shortcuts.removing().contains(id));
        }
        QCOMPARE(fixture.model.canRemoveShortcut(id), answer);
        released = true;
        // A removal that failed must also leave the set, or the shortcut would stay blocked. Rows
        // without a removal pass at once.
        QTRY_VERIFY(fixture.shortcuts.removing().isEmpty());
    }

    void openSnippetIsRequested()
    {
        SettingsModelFixture fixture;
        QSignalSpy requests(&fixture.model, &SettingsModel::openSnippetRequested);
        const QUuid id = QUuid::createUuid();
        // Nothing was loaded into the library, so the request goes out without the id being looked
        // up.
        fixture.model.openSnippet(id);
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.first().first().value<QUuid>(), id);
    }

    void clearHistoryKeepsSnippets()
    {
        test::TemporaryHistory history;
        history.addHistoryEntry(QStringLiteral("first"));
        history.addHistoryEntry(QStringLiteral("second"));
        const SnippetRecord kept = history.saveSnippet(QStringLiteral("Kept"));
        SettingsModelFixture fixture(history.history());
        QVERIFY(test::await(fixture.model.clearHistory()));
        QVERIFY(history.historyRecords().isEmpty());
        QCOMPARE(history.snippets().size(), 1);
        QCOMPARE(history.snippets().first().id(), kept.id());
    }

    void clearHistoryAnswersAFailure()
    {
        // The store cannot be opened: its folder is taken by a file.
        QTemporaryDir folder;
        QFile blocker(folder.filePath(QStringLiteral("data")));
        // Opening for writing creates the file, and it stays in place after being closed.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const std::shared_ptr<ClipboardHistory> history =
            ClipboardHistory::create(std::make_shared<test::FakeClipboardProvider>(), ClipboardStorage::disk,
                                     test::temporaryHistoryOptions(folder));
        SettingsModelFixture fixture(history);
        // The failure comes back as a false answer, with no exception reaching the caller.
        QVERIFY(!test::await(fixture.model.clearHistory()));
    }

    void clearHistoryCancelledAnswersFalse()
    {
        test::TemporaryHistory history;
        history.addHistoryEntry(QStringLiteral("entry"));
        SettingsModelFixture fixture(history.history());
        CancellationSource cancelled;
        // Cancelled before the call, so the clearing starts with a token that already says stop,
        // and the entry must survive.
        cancelled.cancel();
        QVERIFY(!test::await(fixture.model.clearHistory(cancelled.token())));
        QCOMPARE(history.historyRecords().size(), 1);
    }

    void pageInputs_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<SettingsPageInputs>("inputs");
        const SettingsPageInputs defaults;
        QTest::newRow("nothing stored") << QVariantMap() << defaults;
        // Most of these would pass a QVariant conversion: "100" becomes 100, true becomes 1, and 1
        // or "true" becomes true. Each setting has to check the stored type and fall back to its
        // own default.
        QTest::newRow("values of other types")
            << QVariantMap{{QStringLiteral("historyPeriod"), 3},
                           {QStringLiteral("maximumTextLength"), QStringLiteral("100")},
                           {QStringLiteral("typingIntervalMilliseconds"), true},
                           {QStringLiteral("useCompatibilityCapture"), 1},
                           {QStringLiteral("swapMenuBarClicks"), QStringLiteral("true")},
                           {QStringLiteral("contentRecordingRules"), QStringLiteral("{}")}}
            << defaults;
        SettingsPageInputs changed;
        changed.historyPeriod = HistoryPeriod::oneWeek;
        // Zero is a value like any other here and must not be taken for a missing one.
        changed.maximumTextLength = 0;
        changed.typingInterval = 20;
        changed.useCompatibilityCapture = true;
        changed.leftClickTogglesClipboard = true;
        changed.contentRecordingData = QByteArray("{}");
        QTest::newRow("values stored") << QVariantMap{{QStringLiteral("historyPeriod"), QStringLiteral("oneWeek")},
                                                      {QStringLiteral("maximumTextLength"), qint64(0)},
                                                      {QStringLiteral("typingIntervalMilliseconds"), qint64(20)},
                                                      {QStringLiteral("useCompatibilityCapture"), true},
                                                      {QStringLiteral("swapMenuBarClicks"), true},
                                                      {QStringLiteral("contentRecordingRules"), QByteArray("{}")}}
                                       << changed;
    }

    void pageInputs()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(SettingsPageInputs, inputs);
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            QVERIFY(defaults.setValue(it.key(), *it));
        const QStringList keys = defaults.keys();
        // Made after the values are stored, so it counts just the signals sent during the read.
        // Comparing the keys as well catches a read that fills in missing settings.
        QSignalSpy writes(&defaults, &UserDefaults::changed);
        QCOMPARE(SettingsPageInputs::read(defaults), inputs);
        // Reading writes nothing.
        QCOMPARE(writes.count(), 0);
        QCOMPARE(defaults.keys(), keys);
    }
};

QTEST_MAIN(TestSettingsModel)
#include "tst_settingsmodel.moc"
