// Application icons from installed desktop entries and icon themes in a throwaway XDG_DATA_DIRS:
// the cache, and the view that shows them.
#include "app/tasks/WorkerPool.h"
#include "app/ui/SourceAppIcons.h"
#include "platform/desktop/DesktopEntries.h"
#include "platform/support/Errors.h"
#include "support/IconFixture.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>

using namespace lumetra;
using namespace lumetra::test;

namespace {

// Counts the lookups each identifier reached, around the real loader.
struct LookupLog {
    // Guards counts, which the loader may write on a worker thread while the test reads it.
    std::mutex mutex;
    QHash<QString, int> counts;

    int count(const QString &id)
    {
        std::lock_guard lock(mutex);
        return counts.value(id);
    }
};

// Shared between the test and a running ask(). The test waits for done, which is set last, so the
// other two fields are final by then.
struct Answer {
    bool done = false;
    bool cancelled = false;
    std::optional<QImage> image;
};

// The identifier, token and answer are taken by value so that they live in the coroutine's frame:
// it goes on after startAsking() has returned, when references to the caller's arguments could be
// gone.
QCoro::Task<> ask(SourceAppIcons *icons, QString id, CancellationToken token, std::shared_ptr<Answer> answer)
{
    try {
        const std::optional<QImage> image = co_await icons->icon(id, token);
        answer->image = image;
    } catch (const OperationCancelled &) {
        // Cancellation is noted and not passed on, so done is still set and a waiting test comes
        // to its end.
        answer->cancelled = true;
    }
    answer->done = true;
}

// The returned task is dropped: a QCoro task starts at once and runs on without its handle. The
// result arrives in the answer as the event loop turns.
std::shared_ptr<Answer> startAsking(SourceAppIcons &icons, const QString &id, CancellationToken token = {})
{
    auto answer = std::make_shared<Answer>();
    ask(&icons, id, std::move(token), answer);
    return answer;
}

} // namespace

// One set of themes and desktop entries serves all tests, while every test gets a new cache around
// a counting loader. The counts show whether an answer came from a lookup or from the cache.
class TestSourceAppIcons : public QObject {
    Q_OBJECT

    QTemporaryDir m_data;
    // Declared before m_icons, which is built on it, and so destroyed after it.
    WorkerPools m_pools;
    // Not cancelled by any test here; the tests that need a cancellation use a source of their own
    // or drop the cache.
    CancellationSource m_root;
    std::shared_ptr<LookupLog> m_log;
    std::unique_ptr<SourceAppIcons> m_icons;

private Q_SLOTS:
    // Builds the tree once. Each entry stands for one way to find an icon, and the colours differ
    // so that a test can tell which file was used.
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        const QString data = m_data.path();
        const QString icons = data + QStringLiteral("/icons");
        const IconDirectory fixed48{QStringLiteral("48x48/apps"), 48, QStringLiteral("Fixed")};
        QVERIFY(writeIconTheme(icons, QStringLiteral("hicolor"), {}, {fixed48}));
        // TestTheme is the theme the loader is given. The blue icon lies in its parent alone, so
        // finding it proves that inheritance is followed.
        QVERIFY(writeIconTheme(icons, QStringLiteral("TestTheme"), {QStringLiteral("ParentTheme")}, {fixed48}));
        QVERIFY(writeIconTheme(icons, QStringLiteral("ParentTheme"), {}, {fixed48}));
        QVERIFY(writePngIcon(icons + QStringLiteral("/hicolor/48x48/apps/org.example.Editor.png"), 48, Qt::red));
        QVERIFY(writePngIcon(icons + QStringLiteral("/ParentTheme/48x48/apps/org.example.Themed.png"), 48, Qt::blue));
        QVERIFY(writeSvgIcon(icons + QStringLiteral("/TestTheme/48x48/apps/org.example.Vector.svg"), Qt::darkGreen));
        // Lies outside the icon folders and is reachable just through the full path in its desktop
        // entry.
        QVERIFY(writePngIcon(data + QStringLiteral("/elsewhere/absolute.png"), 32, Qt::yellow));
        QVERIFY(writeDesktopEntry(data, QStringLiteral("org.example.Editor"), QStringLiteral("org.example.Editor")));
        QVERIFY(writeDesktopEntry(data, QStringLiteral("org.example.Themed"), QStringLiteral("org.example.Themed")));
        QVERIFY(writeDesktopEntry(data, QStringLiteral("org.example.Vector"), QStringLiteral("org.example.Vector")));
        QVERIFY(writeDesktopEntry(data, QStringLiteral("org.example.Absolute"),
                                  data + QStringLiteral("/elsewhere/absolute.png")));
        // The entry is installed, but the icon it names has no file, unlike org.example.Missing,
        // which has no entry at all.
        QVERIFY(writeDesktopEntry(data, QStringLiteral("org.example.NoIcon"), QStringLiteral("org.example.Nothing")));
        // The desktop entries and the icon folders are found through XDG_DATA_DIRS.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(data));
    }

    void init()
    {
        m_log = std::make_shared<LookupLog>();
        // Made anew for each test, after initTestCase() has set XDG_DATA_DIRS.
        const SourceAppIcons::Loader real =
            SourceAppIcons::desktopLoader(std::make_shared<DesktopEntries>(), QStringLiteral("TestTheme"));
        m_icons = std::make_unique<SourceAppIcons>(m_pools, m_root.token(), [log = m_log, real](const QString &id) {
            {
                // Held for the count alone and released before the real lookup, so that the
                // wrapper does not make lookups wait for each other.
                std::lock_guard lock(log->mutex);
                ++log->counts[id];
            }
            return real(id);
        });
    }
    void cleanup() { m_icons.reset(); }

    void installedApplications_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QColor>("centre"); // invalid: no icon
        QTest::newRow("icon in hicolor") << "org.example.Editor" << QColor(Qt::red);
        QTest::newRow("icon of a parent theme") << "org.example.Themed" << QColor(Qt::blue);
        QTest::newRow("svg icon") << "org.example.Vector" << QColor(Qt::darkGreen);
        QTest::newRow("absolute icon path") << "org.example.Absolute" << QColor(Qt::yellow);
        QTest::newRow("icon file missing") << "org.example.NoIcon" << QColor();
        QTest::newRow("not installed") << "org.example.Missing" << QColor();
        // An installed entry's name with a path in front must not lead to its icon.
        QTest::newRow("not an identifier") << "../applications/org.example.Editor" << QColor();
    }
    void installedApplications()
    {
        QFETCH(QString, id);
        QFETCH(QColor, centre);
        // The second round asks for the same identifier again: the result must be equal while the
        // count stays at 1.
        for (int round = 0; round < 2; ++round) {
            const auto answer = startAsking(*m_icons, id);
            QTRY_VERIFY(answer->done);
            QVERIFY(!answer->cancelled);
            QCOMPARE(answer->image.has_value(), centre.isValid());
            if (answer->image) {
                // The size is 64 by 64 whatever the source: 48 or 32 pixels, or a vector image.
                QCOMPARE(answer->image->size(), QSize(64, 64));
                QCOMPARE(centreColor(*answer->image), centre);
            }
            // Hits and misses alike are looked up once.
            QCOMPARE(m_log->count(id), 1);
        }
        // Holds for misses too: a value here means that the lookup was done, not that an icon was
        // found.
        QVERIFY(m_icons->cached(id).has_value());
    }

    void simultaneousAsksShareOneLookup()
    {
        const QString id = QStringLiteral("org.example.Editor");
        const auto first = startAsking(*m_icons, id);
        // Asked before the event loop has run, so the first answer is not yet in, and the second
        // asker has to join the lookup under way.
        const auto second = startAsking(*m_icons, id);
        QTRY_VERIFY(first->done && second->done);
        QVERIFY(first->image && second->image);
        QCOMPARE(m_log->count(id), 1);
    }

    void cancelledLookupCachesNothing()
    {
        const QString id = QStringLiteral("org.example.Editor");
        CancellationSource gone;
        gone.cancel();
        // The token is cancelled before the question is put, so the loader is not even reached and
        // the count stays 0.
        const auto cancelled = startAsking(*m_icons, id, gone.token());
        QTRY_VERIFY(cancelled->done);
        QVERIFY(!cancelled->image);
        // A cached miss at this point would hide the icon from every later asker.
        QVERIFY(!m_icons->cached(id).has_value());
        QCOMPARE(m_log->count(id), 0);

        // The next asker looks it up.
        const auto next = startAsking(*m_icons, id);
        QTRY_VERIFY(next->done);
        QVERIFY(next->image);
        QCOMPARE(m_log->count(id), 1);
    }

    void cacheGoneEndsTheAskers()
    {
        const auto answer = startAsking(*m_icons, QStringLiteral("org.example.Editor"));
        // Destroys the cache while the question is still open. The asker must be ended with a
        // cancellation and not left waiting.
        m_icons.reset();
        QTRY_VERIFY(answer->done);
        QVERIFY(answer->cancelled);
    }

    void viewShowsTheCurrentApplicationOnly()
    {
        SourceAppIcon view(*m_icons, m_root.token());
        view.resize(32, 32);
        QSignalSpy loaded(&view, &SourceAppIcon::loaded);
        // Set while the view is hidden: it takes the generic symbol and puts off the load until it
        // is shown.
        view.setApp({QStringLiteral("org.example.Editor"), QStringLiteral("Editor")});
        QCOMPARE(view.shown(), SourceAppIcon::Shown::genericApp);
        QCOMPARE(loaded.count(), 0); // loads only while shown

        view.show();
        QTRY_COMPARE(loaded.count(), 1);
        QCOMPARE(view.shown(), SourceAppIcon::Shown::loadedIcon);

        // Another application: the generic symbol at once, never the previous icon.
        view.setApp({QStringLiteral("org.example.Missing"), QStringLiteral("Missing")});
        QCOMPARE(view.shown(), SourceAppIcon::Shown::genericApp);
        // The signal marks the end of a load and not its success: it comes for a missing
        // application too, and the generic symbol stays.
        QTRY_COMPARE(loaded.count(), 2);
        QCOMPARE(view.shown(), SourceAppIcon::Shown::genericApp);

        view.setApp(SourceApp::universalClipboard());
        QCOMPARE(view.shown(), SourceAppIcon::Shown::universalClipboard);
        // This source has a symbol of its own, which the finished load must not replace.
        QTRY_COMPARE(loaded.count(), 3);
        QCOMPARE(view.shown(), SourceAppIcon::Shown::universalClipboard);

        view.setApp({QStringLiteral("org.example.Themed"), QStringLiteral("Themed")});
        QTRY_COMPARE(loaded.count(), 4);
        QCOMPARE(view.shown(), SourceAppIcon::Shown::loadedIcon);
        // The centre of the 32 by 32 view is blue, so the icon is really painted and belongs to
        // the application set last.
        QCOMPARE(view.grab().toImage().pixelColor(16, 16), QColor(Qt::blue));
    }
};

QTEST_MAIN(TestSourceAppIcons)
#include "tst_sourceappicons.moc"
