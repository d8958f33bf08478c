/*
 * Checks the view that previews a file inside the application: which form it picks for which
 * content, how much it reads, renders or lays out, and when it lets go of the file. Loading runs
 * on a worker pool and ends later on the GUI thread, so the cases call setFile and then wait with
 * the QTRY macros until shown() or isSettled() changes. Files come either straight from the
 * temporary folder, through ClipboardPreparedFile::inPlace, or as copies owned by a
 * PreparedFileCache where release is the subject. Small helpers block a pool, watch files for
 * reads and log access calls, which makes the order of events visible.
 */
#include "app/detail/EmbeddedQuickLookPreview.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "core/store/ClipboardPreparedFile.h"
#include "core/store/PreparedFileCache.h"
#include "platform/richtext/DisplayBounds.h"
#include "support/LoopbackHttpServer.h"
#include "support/PreviewFixtures.h"
#include "support/ResourceFixture.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <future>
#include <sys/inotify.h>
#include <unistd.h>

using namespace lumetra;
using Shown = EmbeddedQuickLookPreview::Shown;

// Needed for Shown as a table column; the macro has to stand at global scope.
Q_DECLARE_METATYPE(EmbeddedQuickLookPreview::Shown)

namespace {

// Writes the file, replacing any earlier one, and returns the path so that calls can be nested.
// The file is closed when the function returns, so the caller can read it at once.
QString quickLookWriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure too. The process ends here, as a partly written file would
    // make a later check fail for the wrong reason.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write a test file");
    return path;
}

// Holds the pool's only thread until the gate opens.
QCoro::Task<> occupy(WorkerPool &pool, std::shared_future<void> gate)
{
    // The future is captured by value: the job holds its own share of the state and can outlast
    // the caller's variables.
    const auto work = [gate] { gate.wait(); };
    // A QCoro task starts running when it is called, so the job has been handed to the pool by the
    // time occupy returns. The caller goes on while the job waits.
    co_await runBlocking(pool, CancellationToken(), work);
}

// Counts opens and reads of files through inotify.
class FileWatch {
public:
    // Non-blocking mode is what lets touched() return when no events are queued; otherwise its
    // last read would hang.
    FileWatch() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~FileWatch() { ::close(m_fd); }
    void watch(const QString &path)
    {
        // Takes opening and reading but not writing. A file must exist already, and any opening
        // after this call counts, including one by the test itself.
        inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    // Whether any watched file was opened or read since the last call.
    bool touched()
    {
        char buffer[4096];
        bool any = false;
        // Reads until the queue is empty and looks only at whether anything came, not at which
        // file it was. Emptying it makes the next call start afresh.
        while (::read(m_fd, buffer, sizeof buffer) > 0)
            any = true;
        return any;
    }

private:
    int m_fd;
};

// Records the calls that start and stop access, in order and by file name. The functions from
// access() point back to this object, so it has to outlive the preview that uses them.
struct AccessLog {
    QStringList events;
    QSet<QUrl> refused;
    EmbeddedQuickLookPreview::ScopedAccess access()
    {
        return {[this](const QUrl &url) {
                    // Logged before the answer is given, so a refused start shows up in the events
                    // as well.
                    events.append(QStringLiteral("start ") + url.fileName());
                    return !refused.contains(url);
                },
                [this](const QUrl &url) { events.append(QStringLiteral("stop ") + url.fileName()); }};
    }
};

} // namespace

class TestEmbeddedQuickLookPreview : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    // Declared after m_folder and so destroyed before it: the files outlast the threads that read
    // them.
    WorkerPool m_pool{QStringLiteral("test-preview"), 2};
    CancellationSource m_root;

    // Writing the same name again replaces the file, so rows of one table can share a name.
    QUrl fileUrl(const QString &name, const QByteArray &bytes)
    {
        return QUrl::fromLocalFile(quickLookWriteFile(m_folder.filePath(name), bytes));
    }

    // Makes a cached copy through the cache's own path: the cache supplies a folder, and the
    // callback writes the file there and returns its path. It runs off the GUI thread but hands
    // back the finished result, so the references it captures stay valid.
    std::shared_ptr<ClipboardPreparedFile> prepared(PreparedFileCache &cache,
                                                    const ClipboardDatabaseConfiguration &configuration,
                                                    const QString &name, const QByteArray &bytes)
    {
        return test::offGuiThread([&] {
            return cache.prepare(QStringLiteral("test:") + name, configuration, [&](const QString &folder) {
                return quickLookWriteFile(folder + QLatin1Char('/') + name, bytes);
            });
        });
    }

private Q_SLOTS:
    // If this fails, Qt Test skips the other cases, which all need the folder.
    void initTestCase() { QVERIFY(m_folder.isValid()); }

    void choosesThePreviewByType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Shown>("shown");

        const QByteArray png = test::imageBytes(QSize(64, 48));
        const QByteArray tiff = test::imageBytes(QSize(64, 48), "TIFF");
        const QByteArray pdf = test::pdfBytes(2);
        QTest::newRow("png") << "a.png" << png << Shown::image;
        QTest::newRow("png under another name: content first") << "a.dat" << png << Shown::image;
        QTest::newRow("tiff") << "a.tiff" << tiff << Shown::image;
        QTest::newRow("pdf") << "a.pdf" << pdf << Shown::pdf;
        QTest::newRow("text") << "notes.txt" << QByteArray("line one\nline two\n") << Shown::text;
        QTest::newRow("json by its name") << "data.json" << QByteArray("{\"a\": 1}") << Shown::text;
        QTest::newRow("svg is shown as text") << "a.svg"
                                              << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" "
                                                            "height=\"4\"><rect width=\"4\" height=\"4\"/></svg>")
                                              << Shown::text;
        QTest::newRow("html") << "page.html" << QByteArray("<html><body><h1>Title</h1><p>Body</p></body></html>")
                              << Shown::html;
        // The length is given because the bytes start with a zero; taken as a C string they would
        // come out empty.
        QTest::newRow("binary") << "blob.bin" << QByteArray("\x00\x01\x02\x03\xff\xfe", 6) << Shown::card;
        QTest::newRow("empty") << "empty" << QByteArray() << Shown::card;
        QTest::newRow("damaged pdf") << "bad.pdf" << test::damaged(pdf) << Shown::card;
        QTest::newRow("damaged tiff") << "bad.tiff" << test::damaged(tiff) << Shown::card;
        // The header is whole but pixel data is missing, so the choice cannot rest on the header
        // alone.
        QTest::newRow("truncated png") << "cut.png" << png.left(png.size() / 2) << Shown::card;
        // 60000 x 60000 is 3.6 thousand million pixels, or 14.4 GB at 4 bytes each, claimed by a
        // tiny file.
        QTest::newRow("header claiming 60000 x 60000")
            << "huge.png" << test::pngClaiming(QSize(60000, 60000)) << Shown::card;
    }
    void choosesThePreviewByType()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(Shown, shown);
        EmbeddedQuickLookPreview preview(m_pool, m_root.token());
        preview.resize(300, 200);
        preview.show();
        preview.setFile(ClipboardPreparedFile::inPlace(fileUrl(name, bytes)));
        // Waits for any result and compares afterwards, so a wrong choice is reported with its
        // actual value instead of as a timeout.
        QTRY_VERIFY(preview.shown() != Shown::loading);
        QCOMPARE(preview.shown(), shown);
        // The card stands in for content that cannot be shown and names the file.
        if (shown == Shown::card)
            QCOMPARE(preview.cardTitle(), name);
    }

    void hugeHeaderIsRefusedBeforeAllocating()
    {
        quicklook::ImageRefusal refusal = quicklook::ImageRefusal::none;
        QSize original;
        // Called directly, without a view, to get at the reason for the refusal, which the card in
        // the table above does not tell.
        const QImage image = quicklook::decodeImage(
            quickLookWriteFile(m_folder.filePath(QStringLiteral("claims.png")), test::pngClaiming(QSize(60000, 60000))),
            QSize(400, 300), &original, &refusal);
        QVERIFY(image.isNull());
        // The claimed size is still reported with the refusal, so a caller can name it although
        // there is no image.
        QCOMPARE(original, QSize(60000, 60000));
        QCOMPARE(refusal, quicklook::ImageRefusal::overLimit);
    }

    void imageIsDecodedAtTheViewsSize()
    {
        EmbeddedQuickLookPreview preview(m_pool, m_root.token());
        preview.resize(200, 150);
        preview.show();
        preview.setFile(
            ClipboardPreparedFile::inPlace(fileUrl(QStringLiteral("wide.png"), test::imageBytes(QSize(2000, 1000)))));
        // Loading, then settled with the image at the view's size.
        QVERIFY(!preview.isSettled());
        QTRY_VERIFY(preview.isSettled());
        QCOMPARE(preview.shown(), Shown::image);
        const qreal dpr = preview.devicePixelRatioF();
        // 2000 x 1000 fitted into 200 x 150 is limited by the width: a factor of 0.1 gives 200 x
        // 100, times the device pixel ratio.
        QCOMPARE(preview.shownImage().size(), QSize(200, 100) * dpr);

        // A larger view is settled only once the image was decoded again at its size.
        preview.resize(500, 400);
        // The new width has to be in place before isSettled is asked, or the answer could still
        // concern the old size.
        QTRY_COMPARE(preview.width(), 500);
        QVERIFY(!preview.isSettled());
        QTRY_VERIFY(preview.isSettled());
        // The factor is now 500 / 2000 = 0.25, so the height is 250. Enlarging the first 200 x 100
        // image would not pass.
        QCOMPARE(preview.shownImage().size(), QSize(500, 250) * dpr);
        // Never larger than the original.
        preview.resize(3000, 2000);
        // Fitting would give 3000 x 1500, but the original's 2000 x 1000 pixels are the ceiling,
        // and no pixel ratio is applied to it.
        QTRY_COMPARE(preview.shownImage().size(), QSize(2000, 1000));
    }

    void textShowsTheFirstMebibyte_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << QByteArray("short text") << false;
        QByteArray lines;
        // Lines of 64 bytes stay clear of the splitting of long lines, which would put newlines
        // into the shown text that the file does not have.
        while (lines.size() < quicklook::textLimit)
            lines += QByteArray(63, 'a') + '\n';
        // A file of exactly the limit is complete, so it must not be marked as cut.
        QTest::newRow("exactly the limit") << lines.left(quicklook::textLimit) << false;
        // One byte, then lines of two-byte characters: the limit falls inside a character.
        QByteArray accents("a");
        // Each round adds 40 two-byte characters and a newline, 81 bytes. The loop runs until the
        // limit is passed, so something must be left out.
        while (accents.size() <= quicklook::textLimit)
            accents += QString(40, QChar(0xe9)).toUtf8() + '\n';
        QTest::newRow("cut inside a character") << accents << true;
    }
    void textShowsTheFirstMebibyte()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, cut);
        EmbeddedQuickLookPreview preview(m_pool, m_root.token());
        preview.show();
        preview.setFile(ClipboardPreparedFile::inPlace(fileUrl(QStringLiteral("long.txt"), bytes)));
        QTRY_COMPARE(preview.shown(), Shown::text);
        QCOMPARE(preview.isTextCut(), cut);
        const QString text = preview.shownText();
        // The limit is in bytes of UTF-8, not in characters, so the text is encoded again to
        // measure it.
        QVERIFY(text.toUtf8().size() <= quicklook::textLimit);
        // Half of a two-byte character would decode to the replacement character, so a cut text
        // may not end in one.
        QVERIFY(!text.endsWith(QChar::ReplacementCharacter));
        // What is shown has to be an unchanged beginning of the file; this holds for cut and whole
        // texts alike.
        QVERIFY(bytes.startsWith(text.toUtf8()));
        if (!cut)
            QCOMPARE(text.toUtf8(), bytes);
    }

    void longLinesAreShownInPieces()
    {
        EmbeddedQuickLookPreview preview(m_pool, m_root.token());
        preview.show();
        const QByteArray line(10000, 'x');
        preview.setFile(ClipboardPreparedFile::inPlace(fileUrl(QStringLiteral("line.txt"), line)));
        QTRY_COMPARE(preview.shown(), Shown::text);
        const QStringList pieces = preview.shownText().split(QLatin1Char('\n'));
        QCOMPARE(pieces.size(), 3);
        // Joining the pieces without a separator restores the line, so splitting adds newlines and
        // loses no character.
        QCOMPARE(pieces.join(QString()).toUtf8(), line);
    }

    void folderListsABoundedSetOfNames()
    {
        const QString folder = m_folder.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/inner")));
        // Written in reverse order, so the sorted list expected below does not simply follow
        // creation.
        quickLookWriteFile(folder + QStringLiteral("/b.txt"), "b");
        quickLookWriteFile(folder + QStringLiteral("/a.txt"), "a");
        EmbeddedQuickLookPreview preview(m_pool, m_root.token());
        preview.show();
        preview.setFile(ClipboardPreparedFile::inPlace(QUrl::fromLocalFile(folder)));
        QTRY_COMPARE(preview.shown(), Shown::folder);
        // The inner folder is listed by its name among the files, and its own content is not.
        QCOMPARE(preview.shownNames(), QStringList({"a.txt", "b.txt", "inner"}));

        const QString crowded = m_folder.filePath(QStringLiteral("crowded"));
        QVERIFY(QDir().mkpath(crowded));
        // 20 names more than the limit. Empty files are enough, since only names are listed.
        for (int i = 0; i < quicklook::folderNameLimit + 20; ++i)
            quickLookWriteFile(crowded + QStringLiteral("/f%1").arg(i), QByteArray());
        preview.setFile(ClipboardPreparedFile::inPlace(QUrl::fromLocalFile(crowded)));
        QTRY_COMPARE(preview.shown(), Shown::folder);
        QCOMPARE(preview.shownNames().size(), quicklook::folderNameLimit);
    }

    void pdfRendersTheVisiblePages()
    {
        EmbeddedQuickLookPreview preview(m_pool, m_root.token());
        preview.resize(400, 300);
        preview.show();
        preview.setFile(ClipboardPreparedFile::inPlace(fileUrl(QStringLiteral("pages.pdf"), test::pdfBytes(30))));
        QTRY_COMPARE(preview.shown(), Shown::pdf);
        // The count covers the whole document, though few of its pages are ever rendered.
        QCOMPARE(preview.pdfPageCount(), 30);
        // Only the pages in view (and the next) are rendered, never the whole document.
        QTRY_VERIFY(preview.renderedPdfPages() > 0);
        QVERIFY(preview.renderedPdfPages() <= 3);

        // A wider view is settled only once the pages in view were rendered again at its width.
        QTRY_VERIFY(preview.isSettled());
        preview.resize(600, 300);
        QTRY_COMPARE(preview.width(), 600);
        QVERIFY(!preview.isSettled());
        QTRY_VERIFY(preview.isSettled());
        // Settling after the resize must leave rendered pages behind, not just an emptied view.
        QVERIFY(preview.renderedPdfPages() > 0);
    }

    void htmlLoadsNothingItNames()
    {
        // Answers with a real image, so a request would succeed as well as be recorded.
        test::LoopbackHttpServer server;
        server.setAnswer(200, test::imageBytes(QSize(8, 8)));
        const QString image =
            quickLookWriteFile(m_folder.filePath(QStringLiteral("sentinel.png")), test::imageBytes(QSize(8, 8)));
        const QString sheet =
            quickLookWriteFile(m_folder.filePath(QStringLiteral("sentinel.css")), "p { color: red; }");
        // Names the sentinels in several ways: file URLs, loopback addresses, a style import, a
        // background image, a relative name and a bare path. The relative name would resolve,
        // because the page is written to the same folder as the sentinels.
        const QByteArray html =
            QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1\"><link rel=\"stylesheet\" href=\"%2\">"
                           "<style>@import url(\"%1\"); body { background-image: url(\"%3\"); }</style></head>"
                           "<body><p>Hostile</p><img src=\"%3\"><img src=\"%4\"><img src=\"sentinel.png\">"
                           "<img src=\"%5\"><a href=\"%4\">link</a></body></html>")
                .arg(QUrl::fromLocalFile(sheet).toString(), server.url(QStringLiteral("/sheet.css")).toString(),
                     QUrl::fromLocalFile(image).toString(), server.url(QStringLiteral("/image.png")).toString(), image)
                .toUtf8();
        // Starts after the sentinel files are written, so that writing them is not taken for a
        // read.
        FileWatch watch;
        watch.watch(image);
        watch.watch(sheet);

        EmbeddedQuickLookPreview preview(m_pool, m_root.token());
        preview.resize(400, 300);
        preview.show();
        preview.setFile(ClipboardPreparedFile::inPlace(
            QUrl::fromLocalFile(quickLookWriteFile(m_folder.filePath(QStringLiteral("hostile.html")), html))));
        QTRY_COMPARE(preview.shown(), Shown::html);
        QVERIFY(preview.shownText().contains(QStringLiteral("Hostile")));
        preview.grab(); // lays out and paints the page, which is when images are asked for
        // Gives requests that were only queued by the painting a chance to go out before the
        // checks.
        QCoreApplication::processEvents();
        QVERIFY(server.requests().isEmpty());
        QVERIFY(!watch.touched());

        // The watch itself works: reading the sentinel is seen.
        QFile(image).open(QIODevice::ReadOnly);
        QVERIFY(watch.touched());
    }

    // An HTML page is laid out on the GUI thread: what it shows is bounded like every text preview.
    void htmlPagesAreShownWithinTheLayoutBounds_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("expected");
        // Each table sits in the cell of the one before. The innermost text, "level 30", must
        // survive, so bounding the layout may not drop deeply nested content.
        QByteArray tables;
        for (int level = 1; level <= 30; ++level)
            tables += "<table><tr><td>level " + QByteArray::number(level) + " ";
        for (int level = 1; level <= 30; ++level)
            tables += "</td></tr></table>";
        QTest::newRow("tables 30 deep") << tables << QStringLiteral("level 30");
        // One word of 1048576 letters. The ellipsis expected in the shown text marks that it was
        // shortened.
        QTest::newRow("a 1 Mi word") << "<p>" + QByteArray(1 << 20, 'w') + "</p>" << QString(QChar(u'\u2026'));
        // The same scale with spaces: 174762 repeats of 6 bytes make 1048572, so the length of the
        // paragraph is tested and not that of a word.
        QTest::newRow("a 1 Mi paragraph")
            << "<p>" + QByteArray("lorem ").repeated((1 << 20) / 6) + "</p>" << QString(QChar(u'\u2026'));
    }
    void htmlPagesAreShownWithinTheLayoutBounds()
    {
        using namespace richtext::displaybounds;
        QFETCH(QByteArray, html);
        QFETCH(QString, expected);
        EmbeddedQuickLookPreview preview(m_pool, m_root.token());
        preview.resize(400, 300);
        preview.show();
        preview.setFile(ClipboardPreparedFile::inPlace(
            QUrl::fromLocalFile(quickLookWriteFile(m_folder.filePath("page.html"), html))));
        // Waits up to a minute, far longer than the usual timeout, as these pages are large.
        QTRY_COMPARE_WITH_TIMEOUT(preview.shown(), Shown::html, 60000);
        const QString shown = preview.shownText();
        QVERIFY(shown.contains(expected));
        for (const QString &paragraph : shown.split(QLatin1Char('\n'))) {
            // Breaks put in by the display code are not counted as content, and the 1 extra leaves
            // room for the ellipsis.
            QVERIFY(paragraph.size() - paragraph.count(QChar(insertedBreak)) <= maxShownParagraph + 1);
            qsizetype run = 0;
            for (const QChar c : paragraph) {
                // Counts characters since the last space or inserted break: "ab cd" gives 1, 2, 0,
                // 1, 2. A long word passes only if breaks were inserted into it.
                run = c.isSpace() || c == QChar(insertedBreak) ? 0 : run + 1;
                QVERIFY(run <= maxUnbrokenRun + 1); // the ellipsis may end a run
            }
        }
    }

    void showingAnotherFileReleasesTheFirst()
    {
        test::ResourceFixture fixture;
        const std::shared_ptr<PreparedFileCache> cache = PreparedFileCache::create();
        std::shared_ptr<ClipboardPreparedFile> a =
            prepared(*cache, fixture.configuration, QStringLiteral("a.txt"), "first");
        std::shared_ptr<ClipboardPreparedFile> b =
            prepared(*cache, fixture.configuration, QStringLiteral("b.txt"), "second");
        // The folder paths are noted while the objects are still held, because they are needed
        // after both pointers are given up.
        const QString folderA = a->directory()->toLocalFile();
        const QString folderB = b->directory()->toLocalFile();

        EmbeddedQuickLookPreview preview(m_pool, m_root.token());
        preview.show();
        preview.setFile(a);
        // Drops the test's own reference, so the one user counted below is the preview.
        a.reset();
        QTRY_COMPARE(preview.shown(), Shown::text);
        QCOMPARE(cache->entry(QUrl::fromLocalFile(folderA))->users, 1);

        preview.setFile(b);
        b.reset();
        // Setting the second file must end the last use of the first. The cache entry goes, and
        // its folder is gone by the time the entry is.
        QTRY_VERIFY(!cache->entry(QUrl::fromLocalFile(folderA)));
        QVERIFY(!QFileInfo::exists(folderA));
        QTRY_COMPARE(preview.shownText(), QStringLiteral("second"));
        QCOMPARE(cache->entry(QUrl::fromLocalFile(folderB))->users, 1);

        // Taking down gives up the second file as well, so its folder disappears while the preview
        // object still exists.
        preview.takeDown();
        QCOMPARE(preview.shown(), Shown::nothing);
        QVERIFY(!preview.file());
        QTRY_VERIFY(!QFileInfo::exists(folderB));
    }

    void cancelledLoadReleasesItsFileAtOnce()
    {
        test::ResourceFixture fixture;
        const std::shared_ptr<PreparedFileCache> cache = PreparedFileCache::create();
        std::shared_ptr<ClipboardPreparedFile> a =
            prepared(*cache, fixture.configuration, QStringLiteral("a.txt"), "first");
        std::shared_ptr<ClipboardPreparedFile> b =
            prepared(*cache, fixture.configuration, QStringLiteral("b.txt"), "second");
        const QString folderA = a->directory()->toLocalFile();

        // With a single thread, one blocked job holds back every load queued after it.
        WorkerPool single(QStringLiteral("test-single"), 1);
        // Declared after the pool: if a check returns early, the promise is destroyed first, which
        // makes the future ready and lets the worker finish before the pool goes.
        std::promise<void> gate;
        // Has to come before the first setFile, or the load of the first file could run ahead of
        // the gate. The returned task is not kept; the coroutine carries on by itself.
        occupy(single, gate.get_future().share());
        EmbeddedQuickLookPreview preview(single, m_root.token());
        preview.show();
        // Moved, so the test keeps no reference that would hold the first copy in the cache.
        preview.setFile(std::move(a)); // its load waits behind the gate
        QCOMPARE(preview.shown(), Shown::loading);
        preview.setFile(std::move(b));
        // A's copy goes while its load has not even started.
        QTRY_VERIFY(!QFileInfo::exists(folderA));
        // Still loading, which shows that the second load is waiting too and that the first file
        // went without any worker being free.
        QCOMPARE(preview.shown(), Shown::loading);
        gate.set_value();
        QTRY_COMPARE(preview.shownText(), QStringLiteral("second"));
        // Lets the jobs finish while the preview and the cache they may refer to still exist.
        single.waitForDone();
    }

    void updatesFollowTheURL()
    {
        // Lives outside the inner block, so the events can be checked after the preview is
        // destroyed.
        AccessLog log;
        const QUrl a = fileUrl(QStringLiteral("a.txt"), "a");
        const QUrl b = fileUrl(QStringLiteral("b.txt"), "b");
        {
            EmbeddedQuickLookPreview preview(m_pool, m_root.token(), nullptr, log.access());
            preview.setFile(ClipboardPreparedFile::inPlace(a));
            // Checked right after setFile, without waiting: access starts within the call and not
            // with the load.
            QCOMPARE(preview.accessedURL(), std::optional<QUrl>(a));
            QCOMPARE(preview.previewItemChanges(), 1);

            // Another object for the same URL: nothing is set again, no access call, the new
            // holder replaces the old one.
            const std::shared_ptr<ClipboardPreparedFile> again = ClipboardPreparedFile::inPlace(a);
            preview.setFile(again);
            QCOMPARE(preview.previewItemChanges(), 1);
            // Compares the pointers, so it must be the new object that is held, even though its
            // URL is the same.
            QCOMPARE(preview.file(), again);
            QCOMPARE(log.events, QStringList({"start a.txt"}));

            // Another URL: access on A stops before access on B starts.
            preview.setFile(ClipboardPreparedFile::inPlace(b));
            QCOMPARE(log.events, QStringList({"start a.txt", "stop a.txt", "start b.txt"}));
            QCOMPARE(preview.previewItem(), std::optional<QUrl>(b));
            QTRY_COMPARE(preview.shownText(), QStringLiteral("b"));

            // Taking down drops the file and closes the preview; access lasts until the view goes.
            preview.takeDown();
            QVERIFY(!preview.file());
            QCOMPARE(preview.shown(), Shown::nothing);
            // The count of 3 means that takeDown logged no stop; the last one comes from the
            // destructor, as the check after the block shows.
            QCOMPARE(log.events.size(), 3);
        }
        QCOMPARE(log.events, QStringList({"start a.txt", "stop a.txt", "start b.txt", "stop b.txt"}));

        // Access that cannot start: shown all the same, nothing remembered, nothing stopped.
        AccessLog refusing;
        refusing.refused.insert(a);
        {
            EmbeddedQuickLookPreview preview(m_pool, m_root.token(), nullptr, refusing.access());
            preview.setFile(ClipboardPreparedFile::inPlace(a));
            QCOMPARE(preview.accessedURL(), std::nullopt);
            QTRY_COMPARE(preview.shownText(), QStringLiteral("a"));
        }
        // No stop follows a start that was refused, not even when the preview is destroyed, so
        // starts that succeed and stops stay paired.
        QCOMPARE(refusing.events, QStringList({"start a.txt"}));
    }

    // Loads may still be running after the last case; they are finished here, before the pool and
    // the folder are destroyed.
    void cleanupTestCase() { m_pool.waitForDone(); }
};

QTEST_MAIN(TestEmbeddedQuickLookPreview)
#include "tst_embeddedquicklookpreview.moc"
