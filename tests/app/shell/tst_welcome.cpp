// The welcome sample content seeded into a temporary store (read back through our RTF codec with
// its sizes and bold runs, offered once per database, not at all once cancelled), the rich-text
// item's headings, and the flag that says the welcome has been seen.
#include "app/shell/WelcomeContent.h"
#include "app/shell/WelcomeState.h"
#include "app/tasks/WorkerPool.h"
#include "platform/richtext/RichText.h"
#include "platform/settings/UserDefaults.h"
#include "platform/support/Errors.h"
#include "support/OffGuiThread.h"
#include "support/TemporaryHistory.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace lumetra;
using test::offGuiThread;

namespace {

// Runs the seeding coroutine against a temporary database and reads back what was stored. seed()
// turns the coroutine's end into a word in a shared outcome, and seeded() spins the event loop
// until that outcome is done, so most tests compare a plain string first. Rich text is checked by
// decoding the stored RTF into a small markup that shows size and weight in the text itself, which
// makes a wrong style appear as a readable string difference. The last test covers the stored flag
// and needs no database.
constexpr int seedTimeout = 30000;

// The exact text expected in the plain representation; seeding() also derives the expected markup
// from it, so a change of the welcome wording has to be made here too.
const QString kWelcomeText =
    QStringLiteral("Copy freely. Find it later.\n\n"
                   "Lumetra saves the text, links, images, and files you copy so you can find them later.\n\n"
                   "Try your clipboard\n"
                   "Select an item and press Return to copy it back.\n"
                   "Switch to your app and press Ctrl+V to paste.\n\n"
                   "Open anytime\n"
                   "Click the Lumetra tray icon or use your global shortcut.\n"
                   "Find or change your shortcut in Settings → Shortcuts.");

// A document as marked-up text: "*x*" bold at 23 points, "_x_" bold at 16, plain text regular at
// 16, "<?x>" anything else; paragraph breaks are "\n". Also the font families it uses.
struct Styled {
    QString markup;
    QSet<QString> families;
};

// Decodes the item's first representation, which has to be the RTF one. An item without
// representations, or whose first one holds no data, gives an empty result, so the caller's
// comparison fails instead of a null pointer being read.
Styled styledText(const ClipboardItem &item)
{
    Styled styled;
    const QByteArray *rtf = item.representations().isEmpty() ? nullptr : item.representations().first().data();
    if (!rtf)
        return styled;
    const std::unique_ptr<QTextDocument> document = richtext::readDocument(*rtf, richtext::DocumentType::rtf);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // The break goes before each paragraph but the first, so no trailing one is added. An
        // empty paragraph has no fragments and contributes just its break, which is how "\n\n"
        // survives the round trip.
        if (block != document->begin())
            styled.markup += QLatin1Char('\n');
        // A fragment is a stretch of text with one character format, so each styled run is wrapped
        // once as a whole.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            const QString text = it.fragment().text();
            const bool bold = format.fontWeight() >= QFont::DemiBold;
            const double points = format.fontPointSize();
            // Both sizes must match exactly. A bold run "Part" at 14 points would come out as
            // "<?Part>" and fail the comparison visibly.
            if (bold && points == 23)
                styled.markup += '*' + text + '*';
            else if (bold && points == 16)
                styled.markup += '_' + text + '_';
            else if (!bold && points == 16)
                styled.markup += text;
            else
                styled.markup += "<?" + text + '>';
            // A run that names no family adds an empty string, which makes the set differ from the
            // system family rather than going unnoticed.
            styled.families.insert(format.fontFamilies().toStringList().value(0));
        }
    }
    return styled;
}

// A set with one member, so comparing it with the collected families requires every run to use the
// system font.
QSet<QString> systemFamily()
{
    return {QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()};
}

// How the seeding ended: "done", "cancelled" or the failure's description.
struct WelcomeOutcome {
    // The flag the waiting tests poll; the ending is meaningful only once it is true.
    bool done = false;
    QString ending;
};

// The pointers, token and outcome are taken by value, so they stay valid in the coroutine after
// the caller has returned. The pool is a bare pointer and has to outlive the run.
QCoro::Task<> seed(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool, CancellationToken token,
                   std::shared_ptr<WelcomeOutcome> outcome)
{
    QString ending = QStringLiteral("done");
    // Nobody awaits this task, so an exception leaving it would be lost and the outcome would
    // never be done; both handlers turn it into text instead.
    try {
        co_await seedWelcomeContent(history, *pool, token);
    } catch (const OperationCancelled &) {
        ending = QStringLiteral("cancelled");
    } catch (const std::exception &error) {
        ending = errorDescription(error);
    }
    outcome->ending = ending;
    outcome->done = true;
}

QString seeded(test::TemporaryHistory &temporary, WorkerPool &pool, CancellationToken token = {})
{
    const auto outcome = std::make_shared<WelcomeOutcome>();
    // A QCoro task starts running at the call and goes on without its returned object, so the
    // result can be dropped here and followed through the outcome.
    seed(temporary.history(), &pool, token, outcome);
    // The wait processes events, which the coroutine needs in order to resume on this thread.
    if (!QTest::qWaitFor([&] { return outcome->done; }, seedTimeout))
        return QStringLiteral("unfinished");
    return outcome->ending;
}

} // namespace

class TestWelcome : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void seeding_data()
    {
        QTest::addColumn<QString>("desktopFileName");
        QTest::newRow("with our identifier") << "com.lumetra.mac";
        QTest::newRow("without an identifier") << "";
    }
    void seeding()
    {
        QFETCH(QString, desktopFileName);
        // This is application-wide state that outlasts the test; the last row leaves it empty for
        // the tests that follow.
        QGuiApplication::setDesktopFileName(desktopFileName);
        test::TemporaryHistory temporary;
        WorkerPool pool(QStringLiteral("lumetra-test"), 2);
        QCOMPARE(seeded(temporary, pool), QStringLiteral("done"));

        const QList<ClipboardRecord> records = temporary.historyRecords();
        QCOMPARE(records.size(), 1);
        // An empty identifier has to be stored as no source application, not as an empty string.
        QCOMPARE(records.first().context.sourceAppBundleID,
                 desktopFileName.isEmpty() ? std::nullopt : std::optional(desktopFileName));
        QVERIFY(!records.first().isSecure);
        const auto details = offGuiThread(
            [&] { return temporary.history()->details(records.first().id, ClipboardDataSource::history); });
        QVERIFY(details);
        QCOMPARE(details->items.size(), 1);
        const ClipboardItem &item = details->items.first();
        QVERIFY(!item.usesPlainText());
        // The order matters: the rich form comes first and the plain text second, and styledText()
        // relies on it.
        QCOMPARE(item.representations().size(), 2);
        QCOMPARE(item.representations()[0].typeIdentifier, QStringLiteral("public.rtf"));
        QCOMPARE(item.representations()[1].typeIdentifier, QStringLiteral("public.utf8-plain-text"));
        QVERIFY(item.representations()[0].isData() && !item.representations()[0].resourceScope);
        QCOMPARE(*item.representations()[1].data(), kWelcomeText.toUtf8());

        // Read back by our codec: the system font at 16 points, the title bold at 23, the two
        // headings bold at 16.
        QString expected = kWelcomeText;
        // Each heading occurs once in the text, so replacing it marks exactly that run and leaves
        // the line breaks around it outside the markers.
        expected.replace(QStringLiteral("Copy freely. Find it later."),
                         QStringLiteral("*Copy freely. Find it later.*"));
        expected.replace(QStringLiteral("Try your clipboard"), QStringLiteral("_Try your clipboard_"));
        expected.replace(QStringLiteral("Open anytime"), QStringLiteral("_Open anytime_"));
        const Styled styled = styledText(item);
        QCOMPARE(styled.markup, expected);
        QCOMPARE(styled.families, systemFamily());

        const QList<SnippetRecord> snippets = temporary.snippets();
        QCOMPARE(snippets.size(), 1);
        QCOMPARE(snippets.first().title(), QStringLiteral("My email signature"));
        QCOMPARE(snippets.first().shortcut, std::nullopt);
        QVERIFY(!snippets.first().record.isSecure);
        const auto snippet = offGuiThread(
            [&] { return temporary.history()->details(snippets.first().id(), ClipboardDataSource::snippets); });
        QVERIFY(snippet);
        // Comparing the whole item list shows that the snippet is plain text only, with no rich
        // representation beside it.
        QCOMPARE(snippet->items, QList<ClipboardItem>{ClipboardItem::fromText(
                                     QStringLiteral("Best,\n[Your name]\n[Your role] \u00b7 [Company]\n[Website]"))});
    }

    // Each database is offered the content once: a second preparation, and one after the user
    // removed both items, add nothing.
    void offeredOnce()
    {
        test::TemporaryHistory temporary;
        WorkerPool pool(QStringLiteral("lumetra-test"), 2);
        QCOMPARE(seeded(temporary, pool), QStringLiteral("done"));
        // The repeated call also ends as "done": having nothing to add is not a failure.
        QCOMPARE(seeded(temporary, pool), QStringLiteral("done"));
        QCOMPARE(temporary.historyRecords().size(), 1);
        QCOMPARE(temporary.snippets().size(), 1);

        // Both ids are read now because the records are gone once the deletions have run.
        const QUuid entry = temporary.historyRecords().first().id;
        const QUuid snippet = temporary.snippets().first().id();
        offGuiThread([&] {
            temporary.history()->deleteHistoryEntry(entry);
            temporary.history()->deleteSnippet(snippet);
        });
        // With both items deleted the store looks empty, so this passes only if the database
        // remembers the offer separately from the items.
        QCOMPARE(seeded(temporary, pool), QStringLiteral("done"));
        QCOMPARE(temporary.historyRecords().size(), 0);
        QCOMPARE(temporary.snippets().size(), 0);
    }

    // Cancelled before the insert, nothing is stored and the database is still to be offered it.
    void cancelledBeforeTheInsert_data()
    {
        QTest::addColumn<bool>("beforeStart");
        QTest::newRow("before the question") << true;
        QTest::newRow("while the question is asked") << false;
    }
    void cancelledBeforeTheInsert()
    {
        QFETCH(bool, beforeStart);
        test::TemporaryHistory temporary;
        WorkerPool pool(QStringLiteral("lumetra-test"), 2);
        CancellationSource preparation;
        const auto outcome = std::make_shared<WelcomeOutcome>();
        // In this row the token is already cancelled when the coroutine starts. In the other row
        // seed() first runs up to its first suspension, and the cancel after it arrives while that
        // step is pending.
        if (beforeStart)
            preparation.cancel();
        seed(temporary.history(), &pool, preparation.token(), outcome);
        preparation.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, seedTimeout);
        QCOMPARE(outcome->ending, QStringLiteral("cancelled"));
        // Lets work already handed to the pool finish before the stores are counted, so a late
        // insert would be seen.
        pool.waitForDone();
        QCOMPARE(temporary.historyRecords().size(), 0);
        QCOMPARE(temporary.snippets().size(), 0);
        // The offer must not be used up by a cancelled run, so that a later start can still make
        // it.
        QVERIFY(offGuiThread([&] { return temporary.history()->needsWelcomeContent(); }));
    }

    // Headings are found literally, at their first occurrence; one the text lacks is skipped and
    // only the first heading found at index 0 is the large one.
    void headings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<QString>("styled"); // the runs as text: "*x*" bold 23, "_x_" bold 16
        QTest::newRow("all found") << "Title\nbody\nPart\nmore" << QStringList{"Title", "Part"}
                                   << "*Title*\nbody\n_Part_\nmore";
        // The missing heading is passed over and the search goes on with the next one.
        QTest::newRow("middle heading missing")
            << "Title\nbody\nLast" << QStringList{"Title", "Missing", "Last"} << "*Title*\nbody\n_Last_";
        // "Part" is the first heading found but the second in the list, so it stays small; the
        // large style is not handed on.
        QTest::newRow("first heading missing") << "Intro\nPart" << QStringList{"Missing", "Part"} << "Intro\n_Part_";
        // Size depends on the place in the list, not in the text: "Part" opens the text here and
        // is still small. Its second occurrence stays plain.
        QTest::newRow("first occurrence only")
            << "Part one\nPart" << QStringList{"Title", "Part"} << "_Part_ one\nPart";
        // The lowercase "title" is no match, so the large style goes to the later line.
        QTest::newRow("case matters") << "title\nTitle" << QStringList{"Title"} << "title\n*Title*";
        QTest::newRow("no headings") << "plain" << QStringList{} << "plain";
    }
    void headings()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, headings);
        QFETCH(QString, styled);
        const ClipboardItem item = makeWelcomeRichTextItem(text, headings);
        QCOMPARE(item.representations().size(), 2);
        // The plain form is the input unchanged, whichever headings were found.
        QCOMPARE(*item.representations()[1].data(), text.toUtf8());
        const Styled shown = styledText(item);
        QCOMPARE(shown.markup, styled);
        QCOMPARE(shown.families, systemFamily());
    }

    void welcomeState()
    {
        QTemporaryDir folder;
        UserDefaults defaults(folder.path() + QStringLiteral("/settings.json"));
        WelcomeState state(defaults);
        QVERIFY(!state.hasSeenWelcome());
        // A string that reads "true" is stored under the same key to show that its type is checked
        // and not converted.
        defaults.setString(QStringLiteral("hasSeenWelcome"), QStringLiteral("true"));
        QVERIFY(!state.hasSeenWelcome()); // only a Boolean counts
        state.setHasSeenWelcome(true);
        QVERIFY(state.hasSeenWelcome());
        QCOMPARE(defaults.boolValue(QStringLiteral("hasSeenWelcome")), true);
        // Compares addresses: the state hands back the very settings object it was given, not a
        // copy.
        QCOMPARE(&WelcomeState(defaults).defaults(), &defaults);
    }
};

QTEST_MAIN(TestWelcome)
#include "tst_welcome.moc"
