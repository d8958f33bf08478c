/*
 * Checks the summary of an entry's files: the text for linked files, its tooltip, and the warning
 * when a file can't be found. Each test gives a SnippetFileSummary an entry and a loader, waits
 * for statusLoaded, then compares the texts the summary reports. The table-driven test uses the
 * real output loader on files it creates on disk, while the others use a scripted loader that
 * holds a worker until the test supplies the answer. That control over timing lets one test
 * deliver an answer after the summary has moved on to another entry.
 */
#include "app/detail/SnippetFileSummary.h"
#include "app/tasks/WorkerPool.h"
#include "platform/text/TypeIdentifiers.h"
#include "support/ResourceFixture.h"

#include <QLabel>
#include <QtTest>
#include <atomic>
#include <future>
#include <map>
#include <mutex>

using namespace lumetra;

namespace {

ClipboardItem fileSummaryFileItem(ClipboardFileReference reference)
{
    return ClipboardItem({ClipboardRepresentation(kFileURLType, std::move(reference))}, false);
}

ClipboardItem linkedFile(const QString &path)
{
    ClipboardFileReference reference;
    reference.originalURL = QUrl::fromLocalFile(path);
    return fileSummaryFileItem(reference);
}

// Unlike linkedFile, this sets no originalURL, only a path inside the snippets resource scope.
// That scope has to match the one lines() uses to place the file, or the readable copy would not
// be found.
ClipboardItem storedCopy(const QString &resourcePath)
{
    ClipboardFileReference reference;
    reference.resourcePath = resourcePath;
    reference.resourceScope = ClipboardResourceScope::snippets;
    reference.filename = QStringLiteral("copy.txt");
    return fileSummaryFileItem(reference);
}

// The title matters only to ScriptedLoader, which looks up its answer by it. The id is new on each
// call, so two calls with equal arguments still make two different entries.
ClipboardEntryDetails contentOf(const QList<ClipboardItem> &items, const QString &title = QStringLiteral("clip"))
{
    ClipboardRecord record;
    record.id = QUuid::createUuid();
    record.title = title;
    return ClipboardEntryDetails(ClipboardItemRecord::history(record), items, ClipboardPreview(), std::nullopt);
}

// A loader whose answers the test releases one by one, keyed by the entry's title.
struct ScriptedLoader {
    // Guards both maps, which the test thread fills while workers read them.
    std::mutex mutex;
    std::map<QString, std::shared_future<ClipboardLinkedFileStatus>> answers;
    std::map<QString, std::promise<ClipboardLinkedFileStatus>> promises;
    // Atomic because workers increment the counters while the test thread polls them.
    std::atomic<int> started{0};
    std::atomic<int> returned{0};

    // Must run before the summary asks about this title, since the loader's at() throws for an
    // unknown one. Calling it again for an answered title installs a fresh promise, so the next
    // question blocks until a new answer is given.
    void expect(const QString &title)
    {
        std::lock_guard lock(mutex);
        promises[title] = {};
        answers[title] = promises[title].get_future().share();
    }
    // Works once for each expect(), as a promise throws when its value is set twice. It may come
    // before the question, in which case the loader returns without waiting.
    void answer(const QString &title, ClipboardLinkedFileStatus status)
    {
        std::lock_guard lock(mutex);
        promises[title].set_value(std::move(status));
    }
    SnippetFileSummary::StatusLoader loader()
    {
        // The stop token is ignored on purpose of the script: a cancelled call still waits for its
        // answer and returns it. The lambda keeps a pointer to this object, which therefore has to
        // outlive every call.
        return [this](const ClipboardEntry &entry, std::stop_token) {
            std::shared_future<ClipboardLinkedFileStatus> answer;
            {
                // The lock covers only the copy of the future. Held during get(), it would keep
                // answer() from ever setting the value the worker waits for.
                std::lock_guard lock(mutex);
                answer = answers.at(entry.record.title);
            }
            ++started;
            const ClipboardLinkedFileStatus status = answer.get();
            ++returned;
            return status;
        };
    }
};

} // namespace

class TestSnippetFileSummary : public QObject {
    Q_OBJECT

    WorkerPool m_pool{QStringLiteral("test-summary"), 2};
    // The pool, this source and the directory are shared by all tests and rows, as QtTest runs
    // them on one object.
    CancellationSource m_root;
    QTemporaryDir m_files;

    // Opening with WriteOnly truncates, so rows that reuse a name start again from the same
    // content.
    QString file(const QString &name)
    {
        const QString path = m_files.filePath(name);
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write("content");
        return path;
    }

private Q_SLOTS:
    void lines_data()
    {
        QTest::addColumn<QString>("state");
        // May hold a %1, which lines() replaces with the path of the first file.
        QTest::addColumn<QString>("linked");
        QTest::addColumn<int>("tooltipLines");
        QTest::addColumn<bool>("warning");
        QTest::newRow("no file payloads") << "text"
                                          << "" << 0 << false;
        QTest::newRow("readable stored copy") << "stored"
                                              << "" << 0 << false;
        QTest::newRow("one linked file") << "linked"
                                         << "Linked file · %1" << 1 << false;
        QTest::newRow("linked file deleted on disk") << "deleted"
                                                     << "Linked file · %1" << 1 << true;
        QTest::newRow("stored copy missing") << "missingCopy"
                                             << "" << 0 << true;
        QTest::newRow("three linked files") << "three"
                                            << "3 linked files" << 3 << false;
    }
    void lines()
    {
        QFETCH(QString, state);
        QFETCH(QString, linked);
        QFETCH(int, tooltipLines);
        QFETCH(bool, warning);

        test::ResourceFixture fixture;
        const QString existing = file(QStringLiteral("report.txt"));
        const QString gone = file(QStringLiteral("gone.txt"));
        QVERIFY(QFile::remove(gone));
        const QString storedPath = QStringLiteral("ABCDEF.file");
        const QString storedLocation =
            fixture.configuration.resourceURL(storedPath, ClipboardResourceScope::snippets).toLocalFile();
        // Opening a file for writing doesn't create its parent directories, so they are made
        // first.
        QVERIFY(QDir().mkpath(QFileInfo(storedLocation).path()));
        QFile(storedLocation).open(QIODevice::WriteOnly);

        QList<ClipboardItem> items;
        QString firstPath;
        if (state == QLatin1String("text")) {
            items = {ClipboardItem::fromText(QStringLiteral("plain"))};
        } else if (state == QLatin1String("stored")) {
            items = {storedCopy(storedPath)};
        } else if (state == QLatin1String("linked")) {
            items = {linkedFile(existing)};
            firstPath = existing;
        } else if (state == QLatin1String("deleted")) {
            items = {linkedFile(gone)};
            firstPath = gone;
        } else if (state == QLatin1String("missingCopy")) {
            items = {storedCopy(QStringLiteral("MISSING.file"))};
        } else {
            items = {linkedFile(existing), linkedFile(file(QStringLiteral("b.txt"))), linkedFile(file("c.txt"))};
        }

        SnippetFileSummary summary(m_pool, m_root.token(),
                                   SnippetFileSummary::outputLoader(ClipboardOutputPreparation(fixture.configuration)));
        // Created before setContent so that it is already listening when the load ends.
        QSignalSpy loaded(&summary, &SnippetFileSummary::statusLoaded);
        summary.setContent(contentOf(items));
        summary.show();
        QVERIFY(loaded.wait(10000));
        QVERIFY(summary.status());
        // arg() is called only when there is a placeholder, because Qt prints a warning when none
        // is found.
        QCOMPARE(summary.linkedText(), linked.contains(QLatin1String("%1")) ? linked.arg(firstPath) : linked);
        const QString tooltip = summary.linkedToolTip();
        // Lines are newlines plus one, so three paths with two breaks give 3. An empty tooltip is
        // counted apart, or it would give 1.
        QCOMPARE(tooltip.isEmpty() ? 0 : int(tooltip.count(QLatin1Char('\n'))) + 1, tooltipLines);
        if (tooltipLines == 1)
            QCOMPARE(tooltip, firstPath);
        QCOMPARE(summary.warningText(), warning ? QStringLiteral("Linked file unavailable") : QString());
    }

    void staleAnswersAreNeverShown()
    {
        ScriptedLoader script;
        script.expect(QStringLiteral("A"));
        script.expect(QStringLiteral("B"));
        SnippetFileSummary summary(m_pool, m_root.token(), script.loader());
        summary.show();
        const ClipboardEntryDetails a = contentOf({linkedFile(QStringLiteral("/a"))}, QStringLiteral("A"));
        const ClipboardEntryDetails b = contentOf({linkedFile(QStringLiteral("/b"))}, QStringLiteral("B"));
        ClipboardLinkedFileStatus statusA;
        statusA.urls = {QUrl::fromLocalFile(QStringLiteral("/a"))};
        ClipboardLinkedFileStatus statusB;
        statusB.urls = {QUrl::fromLocalFile(QStringLiteral("/b"))};
        statusB.hasUnavailableFiles = true;

        summary.setContent(a);
        // A load cancelled while still queued is skipped: A's call must be under way first.
        QTRY_COMPARE(script.started.load(), 1);
        summary.setContent(b); // A's load is cancelled while it waits
        script.answer(QStringLiteral("A"), statusA);
        QTRY_COMPARE(script.returned.load(), 1); // A's answer is back; its resumption drops it
        QCoreApplication::processEvents();
        QVERIFY(!summary.status());
        QCOMPARE(summary.linkedText(), QString());

        // Made only now, so the wait below can be satisfied by B's answer alone.
        QSignalSpy loaded(&summary, &SnippetFileSummary::statusLoaded);
        script.answer(QStringLiteral("B"), statusB);
        QVERIFY(loaded.wait(10000));
        QCOMPARE(summary.status(), std::optional(statusB));
        QCOMPARE(summary.linkedText(), QStringLiteral("Linked file · /b"));

        // Back to A: B's lines vanish at once, and A is asked again.
        script.expect(QStringLiteral("A"));
        summary.setContent(a);
        // Checked before the event loop runs again, so setContent itself must have cleared the old
        // status. B was flagged as having unavailable files, which gives the warning check below
        // something to clear.
        QVERIFY(!summary.status());
        QCOMPARE(summary.linkedText(), QString());
        QCOMPARE(summary.warningText(), QString());
        script.answer(QStringLiteral("A"), statusA);
        QVERIFY(loaded.wait(10000));
        QCOMPARE(summary.linkedText(), QStringLiteral("Linked file · /a"));
    }

    void longPathsAreShortenedInTheMiddle()
    {
        ScriptedLoader script;
        script.expect(QStringLiteral("long"));
        // The path has 9 + 40 + 46 = 95 characters, 109 with the "Linked file · " prefix. At a
        // width of 200 that leaves under 2 pixels each, so the line can't fit.
        const QString path = QStringLiteral("/home/me/") + QString(40, QLatin1Char('d')) +
                             QStringLiteral("/folder/with/a/very/long/name/final-report.pdf");
        ClipboardLinkedFileStatus status;
        status.urls = {QUrl::fromLocalFile(path)};
        // Answered ahead of the question, since timing plays no part in this test.
        script.answer(QStringLiteral("long"), status);
        SnippetFileSummary summary(m_pool, m_root.token(), script.loader());
        summary.setFixedWidth(200);
        summary.show();
        QSignalSpy loaded(&summary, &SnippetFileSummary::statusLoaded);
        summary.setContent(contentOf({linkedFile(path)}, QStringLiteral("long")));
        QVERIFY(loaded.wait(10000));
        // linkedText() keeps the full path; only the label's own text is shortened, so the labels
        // are searched for an ellipsis.
        QCOMPARE(summary.linkedText(), QStringLiteral("Linked file · ") + path);
        QString shown;
        for (const QLabel *label : summary.findChildren<QLabel *>()) {
            if (label->text().contains(QChar(0x2026)))
                shown = label->text();
        }
        QVERIFY2(!shown.isEmpty(), "the line is shortened");
        // Both ends have to survive, which rules out cutting at the start or at the end.
        QVERIFY(shown.startsWith(QStringLiteral("Linked")));
        QVERIFY(shown.endsWith(QStringLiteral(".pdf")));
    }

    // QtTest calls this once after the last test, so running workers finish before the members are
    // destroyed.
    void cleanupTestCase() { m_pool.waitForDone(); }
};

QTEST_MAIN(TestSnippetFileSummary)
#include "tst_snippetfilesummary.moc"
