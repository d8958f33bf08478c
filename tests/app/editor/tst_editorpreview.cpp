// The editor's read-only preview: the prepared file is shown only while it belongs to the entry's
// current first item (a stale load never shows, another preview takes the file off at once, an
// equal one keeps it), and the symbol with at most four lines of text and the caption otherwise.
#include "app/detail/EmbeddedQuickLookPreview.h"
#include "app/editor/ClipboardEditorPreview.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardOutputPreparation.h"
#include "core/store/ClipboardPreparedFile.h"
#include "platform/support/Errors.h"
#include "support/EditorFixtures.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

using namespace lumetra;

namespace {

// File preparation on the worker that waits for a permit per call, so that the test decides when
// each load ends; previews of plain text or of nothing throw like the real preparation.
struct HeldPreparation {
    QTemporaryDir folder;
    QSemaphore permits;
    std::atomic<int> calls = 0;
    QMutex lock;
    QHash<QString, QString> paths; // by the preview's bytes (hex)

    ~HeldPreparation() { permits.release(100); }

    QString pathFor(const ClipboardItemPreview &preview)
    {
        const ClipboardDataPreview *data = preview.get<ClipboardDataPreview>();
        const QString key =
            data ? QString::fromLatin1(data->data().toHex().left(64)) + QString::number(qHash(data->data()))
                 : QString();
        QMutexLocker locked(&lock);
        if (!paths.contains(key)) {
            const QString path = folder.filePath(QString::number(paths.size()) + QStringLiteral(".png"));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly) && data)
                file.write(data->data());
            paths.insert(key, path);
        }
        return paths.value(key);
    }

    ClipboardDetailServices services(WorkerPool &pool)
    {
        ClipboardDetailServices made;
        made.pool = &pool;
        made.prepareFile = [this](const ClipboardItemPreview &preview, std::stop_token) {
            ++calls;
            permits.acquire();
            if (!preview.get<ClipboardDataPreview>())
                throw FileError(FileErrorCode::fileReadUnsupportedScheme);
            return ClipboardPreparedFile::inPlace(QUrl::fromLocalFile(pathFor(preview)));
        };
        made.linkedFileStatus = [](const ClipboardEntry &, std::stop_token) { return ClipboardLinkedFileStatus(); };
        return made;
    }
};

ClipboardEntryDetails imageDetails(QColor color, const QString &title = QStringLiteral("Image"))
{
    test::EditorEntry entry;
    entry.image = true;
    entry.title = title;
    ClipboardEntryDetails details = test::editorDetails(entry);
    const QByteArray png = test::pngBytes(3, 3, color);
    details.preview.items = {ClipboardItemPreview::data(*ClipboardDataPreview::make(png, ClipboardPreviewKind::png))};
    return details;
}

QUrl shownURL(const ClipboardEditorPreview &preview)
{
    return preview.showsFile() ? preview.quickLook()->file()->url() : QUrl();
}

} // namespace

class TestEditorPreview : public QObject {
    Q_OBJECT

    WorkerPools m_pools;

private Q_SLOTS:
    // A load that another preview overtook stores nothing; only the current preview's file shows.
    void staleFileNeverShows()
    {
        HeldPreparation preparation;
        ClipboardEditorPreview preview(preparation.services(m_pools.data));
        QList<QUrl> shown;
        connect(&preview, &ClipboardEditorPreview::fileLoaded, &preview,
                [&] { shown.append(preview.readyFile()->url()); });
        const ClipboardEntryDetails red = imageDetails(Qt::red);
        const ClipboardEntryDetails blue = imageDetails(Qt::blue);
        preview.setContent(red);
        preview.show();
        QTRY_COMPARE(preparation.calls.load(), 1);
        preview.setContent(blue);
        QTRY_COMPARE(preparation.calls.load(), 2);
        preparation.permits.release(2);
        QTRY_VERIFY(preview.showsFile());
        const QUrl blueFile = QUrl::fromLocalFile(preparation.pathFor(blue.preview.primaryItem()));
        QCOMPARE(shownURL(preview), blueFile);
        // The overtaken load's late result arrives too, and is dropped.
        m_pools.data.waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(shownURL(preview), blueFile);
        QCOMPARE(shown, QList<QUrl>{blueFile});
        QVERIFY(preview.shownText().isEmpty());
    }

    // An equal first-item preview keeps the file on screen without a new load; another takes it
    // off at once, before its own load has started.
    void shownFileFollowsPreview()
    {
        HeldPreparation preparation;
        preparation.permits.release(10);
        ClipboardEditorPreview preview(preparation.services(m_pools.data));
        preview.setContent(imageDetails(Qt::red));
        preview.show();
        QTRY_VERIFY(preview.showsFile());
        QCOMPARE(preview.loadStarts(), 1);

        preview.setContent(imageDetails(Qt::red, QStringLiteral("Same picture, another entry")));
        QVERIFY(preview.showsFile());
        QCoreApplication::processEvents();
        QCOMPARE(preview.loadStarts(), 1);
        QVERIFY(preview.showsFile());

        preview.setContent(imageDetails(Qt::blue));
        QVERIFY(!preview.showsFile());
        QVERIFY(!preview.quickLook()->file());
        QTRY_VERIFY(preview.showsFile());
        QCOMPARE(preview.loadStarts(), 2);
    }

    void textAndCaption_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shownText");
        QTest::addColumn<QString>("caption");
        const QString history =
            QStringLiteral("The copied content is preserved. You can change its security setting here.");
        const QString snippet =
            QStringLiteral("This content is preserved as saved. You can change its name and settings here.");
        QTest::newRow("six lines") << "history"
                                   << "1\n2\n3\n4\n5\n6"
                                   << "1\n2\n3\n4" << history;
        QTest::newRow("four lines") << "history"
                                    << "1\n2\n3\n4"
                                    << "1\n2\n3\n4" << history;
        QTest::newRow("a snippet") << "snippet"
                                   << "Words"
                                   << "Words" << snippet;
        QTest::newRow("no items") << "empty"
                                  << ""
                                  << "" << history;
    }
    void textAndCaption()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, shownText);
        QFETCH(QString, caption);
        HeldPreparation preparation;
        preparation.permits.release(10);
        test::EditorEntry entry;
        entry.text = text;
        entry.snippet = kind == QLatin1String("snippet");
        ClipboardEntryDetails details = test::editorDetails(entry);
        if (kind == QLatin1String("empty")) {
            details.items.clear();
            details.preview = ClipboardPreview();
            QCOMPARE(details.preview.primaryItem(), ClipboardItemPreview::unavailable());
        }
        ClipboardEditorPreview preview(preparation.services(m_pools.data));
        preview.setContent(details);
        preview.show();
        QTRY_COMPARE(preparation.calls.load(), 1);
        QVERIFY(!preview.showsFile());
        QCOMPARE(preview.shownText(), shownText);
        QCOMPARE(preview.captionText(), caption);
    }
};

QTEST_MAIN(TestEditorPreview)
#include "tst_editorpreview.moc"
