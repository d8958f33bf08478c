// Sharing and "Save to File…": the share items of entries over a real store (texts, rich text as its
// characters, links, and files and images as handed-off copies that outlive the share; an
// unavailable item or a cancellation shares nothing), the share menu offscreen (entries by item
// kind, one menu for repeated updates, the binding cleared on a choice and on close, a cleared
// binding closes the menu, a host shown later, each entry's hand-off and its failure sentence),
// and the export's document and content type.
#include "app/clipboard/ClipboardExport.h"
#include "app/clipboard/ClipboardSharePicker.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/PreparedFileCache.h"
#include "platform/files/Bookmark.h"
#include "platform/support/Errors.h"
#include "platform/text/TypeIdentifiers.h"
#include "support/EntryFixtures.h"
#include "support/FakeClipboardProvider.h"
#include "support/FakeDesktopHandoff.h"
#include "support/OffGuiThread.h"
#include "support/TemporaryHistory.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace lumetra;
using Entry = ClipboardSharePicker::Entry;
using test::fileItem;

namespace {

// A share item as a line: "text:…", "link:…", or "file:" and the file's bytes in Base64.
QString sharingDescribe(const ClipboardShareItem &item)
{
    // The order of the checks matters: text first, then links, and what is left is read as a local
    // file through its URL.
    if (const QString *text = item.textValue())
        return QStringLiteral("text:") + *text;
    if (item.isLink())
        return QStringLiteral("link:") + item.urlValue()->toString();
    // The file is described by its bytes, not its path, because the share hands off a copy whose
    // path the test can't predict. Base64 lets binary data such as a PNG stand in a string list.
    return QStringLiteral("file:") + QString::fromLatin1(test::readFile(item.urlValue()->toLocalFile()).toBase64());
}

// Builds the expected line in the form sharingDescribe gives a file, so the two compare equal when
// the shared copy has the same bytes.
QString fileLine(const QByteArray &bytes)
{
    return QStringLiteral("file:") + QString::fromLatin1(bytes.toBase64());
}

// Makes details straight from previews, with no entry added to a store under the fresh id. This
// lets a test use previews such as the unavailable one without first building an entry that yields
// them.
ClipboardEntryDetails detailsWithPreviews(const QList<ClipboardItemPreview> &previews)
{
    ClipboardRecord record;
    record.id = QUuid::createUuid();
    return ClipboardEntryDetails(ClipboardItemRecord::history(record), {}, ClipboardPreview{previews, QString()},
                                 std::nullopt);
}

// Titles come in menu order, so comparing the list also checks the order of the entries.
QStringList sharingTitles(const QMenu *menu)
{
    QStringList result;
    for (const QAction *action : menu->actions())
        result.append(action->text());
    return result;
}

// Details, history and token are taken by value so that the coroutine's own copies last across its
// suspension. The pool and the two output pointers are not owned: they must stay valid until the
// coroutine ends, which share() ensures by waiting for it.
QCoro::Task<> shareInto(ClipboardEntryDetails details, std::shared_ptr<ClipboardHistory> history, WorkerPool *pool,
                        CancellationToken token, QList<ClipboardShareItem> *items, std::exception_ptr *failure)
{
    try {
        // The result passes through a local, so *items is written only after the await has
        // succeeded. On a throw it keeps what it held and *failure is set instead; no exception
        // leaves this coroutine.
        QCoro::Task<QList<ClipboardShareItem>> task = ClipboardSharePicker::shareItems(details, history, *pool, token);
        const QList<ClipboardShareItem> shared = co_await task;
        *items = shared;
    } catch (...) {
        *failure = std::current_exception();
    }
}

} // namespace

// The folder, pools and lifetime are shared by the test functions, while each function builds its
// own store or Picker. Files written to the folder therefore need distinct names, and a file
// written by a _data function is still there when its test runs.
class TestClipboardSharing : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    WorkerPools m_pools;
    // Nothing here cancels this source, so the pickers run with a live token. The cancellation
    // test uses a source of its own.
    CancellationSource m_lifetime;

    // The picker's binding over a value the test sets; counts the picker's clears.
    struct Bound {
        std::optional<ClipboardSharing> value;
        // Counts only empty values that arrive through the binding's setter. A test that resets
        // the value directly leaves the count alone, which is how the tests tell the picker's
        // clears from their own.
        int clears = 0;
    };
    // A share picker with its host widget and fake services. Members are destroyed in reverse
    // order, so the picker goes before the host, the bound value and the fakes it was given. The
    // lambdas in the constructor capture this, so an instance must stay where it was built and not
    // be moved.
    struct Picker {
        std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
        Bound bound;
        std::shared_ptr<test::FakeClipboardProvider> clipboard = std::make_shared<test::FakeClipboardProvider>();
        std::shared_ptr<test::FakeDesktopHandoff> desktop = std::make_shared<test::FakeDesktopHandoff>();
        QStringList failures;
        std::unique_ptr<ClipboardSharePicker> picker;

        explicit Picker(WorkerPools &pools, const CancellationToken &lifetime)
        {
            // The host is sized but not shown. A test has to show it before share() can open a
            // menu.
            host->resize(300, 200);
            ClipboardSharePicker::Binding binding;
            binding.get = [this] { return bound.value; };
            // Stores whatever the picker sets and counts it as a clear when it is empty. The check
            // comes after the move and so reads the stored value, not the moved-from argument.
            binding.set = [this](std::optional<ClipboardSharing> value) {
                bound.value = std::move(value);
                if (!bound.value)
                    ++bound.clears;
            };
            picker = std::make_unique<ClipboardSharePicker>(
                host.get(), binding, ClipboardSharePicker::Services{clipboard, desktop}, pools, lifetime);
            // The picker is also the context object, so the connection ends with it and the lambda
            // can't run after the picker is gone.
            QObject::connect(picker.get(), &ClipboardSharePicker::entryFailed, picker.get(),
                             [this](const QString &sentence) { failures.append(sentence); });
        }
        // Writes the value directly rather than through the binding's setter, then calls update()
        // so that the picker reads it. If a menu is already open, that menu stays and the new
        // items don't change its entries.
        void share(const QList<ClipboardShareItem> &items, bool secure = false)
        {
            bound.value = ClipboardSharing{items, secure};
            picker->update();
        }
        // Chooses the entry with that title as a person would: the menu hides, then the entry
        // runs; returns when its work has ended.
        bool choose(const QString &title)
        {
            // There is no menu before a share, with a hidden host, or after a choice or close. The
            // false result then fails the caller's QVERIFY instead of dereferencing null.
            QMenu *menu = picker->menu();
            if (!menu)
                return false;
            const QList<QAction *> actions = menu->actions();
            const auto found = std::find_if(actions.cbegin(), actions.cend(),
                                            [&](const QAction *action) { return action->text() == title; });
            if (found == actions.cend())
                return false;
            // The spy is connected before the key press, but wait() reports only a signal that
            // arrives while it is waiting. This relies on the entry's work ending through the
            // event loop after keyClick has returned. If nothing arrives within 20 seconds the
            // result is false.
            QSignalSpy finished(picker.get(), &ClipboardSharePicker::entryFinished);
            // Return triggers the menu's active action, so the chosen one has to be made active
            // first.
            menu->setActiveAction(*found);
            QTest::keyClick(menu, Qt::Key_Return);
            return finished.wait(20000);
        }
    };

    // The share items, or their failure rethrown. (QCoro's waitFor would wait forever for a task
    // that throws, so the task's outcome is taken inside a coroutine of our own.)
    QList<ClipboardShareItem> share(const ClipboardEntryDetails &details,
                                    const std::shared_ptr<ClipboardHistory> &history,
                                    const CancellationToken &token = {})
    {
        QList<ClipboardShareItem> items;
        std::exception_ptr failure;
        // Blocks, running an event loop, until the coroutine ends. That keeps the addresses of the
        // two locals valid for as long as it may write to them.
        QCoro::waitFor(shareInto(details, history, &m_pools.data, token, &items, &failure));
        // A null pointer means no failure. Rethrowing here, outside the coroutine, lets the tests
        // use ordinary catch blocks and QVERIFY_THROWS_EXCEPTION.
        if (failure)
            std::rethrow_exception(failure);
        return items;
    }

private Q_SLOTS:
    void shareItemsOverAStore_data()
    {
        QTest::addColumn<QList<ClipboardItem>>("items");
        QTest::addColumn<QStringList>("expected");

        const QByteArray png = test::pngBytes(3, 3, Qt::blue);
        // The name contains a space, so the path has to survive being encoded in a URL and decoded
        // again.
        const QString report = m_dir.filePath(QStringLiteral("report one.txt"));
        QVERIFY(test::writeFile(report, "the report"));
        // Each item gives one line, in the order of the entry: the text first, then the PNG as a
        // file with the same bytes.
        QTest::newRow("text and PNG") << QList<ClipboardItem>{ClipboardItem::fromText(QStringLiteral("hello")),
                                                              ClipboardItem({{kPngType, png}}, false)}
                                      << QStringList{QStringLiteral("text:hello"), fileLine(png)};
        // In RTF the space after a control word belongs to that word and is not text. "\ansi Bold
        // " gives "Bold " and "{\b words}" gives "words", so the expected text is "Bold words"
        // with a single space.
        QTest::newRow("rich text") << QList<ClipboardItem>{ClipboardItem(
                                          {{kRtfType, QByteArray("{\\rtf1\\ansi Bold {\\b words}}")}}, false)}
                                   << QStringList{QStringLiteral("text:Bold words")};
        QTest::newRow("link") << QList<ClipboardItem>{ClipboardItem({{kURLType, "https://example.org/page"}}, false)}
                              << QStringList{QStringLiteral("link:https://example.org/page")};
        QTest::newRow("file") << QList<ClipboardItem>{fileItem(report)} << QStringList{fileLine("the report")};
    }
    void shareItemsOverAStore()
    {
        QFETCH(QList<ClipboardItem>, items);
        QFETCH(QStringList, expected);
        test::TemporaryHistory store(ClipboardStorage::disk);
        const std::shared_ptr<ClipboardHistory> history = store.history();
        const QUuid id = QUuid::createUuid();
        // The store is written and read off the GUI thread, and the details come back to this one.
        // An empty result means the entry was not found, and the check below stops the test before
        // it is dereferenced.
        const std::optional<ClipboardEntryDetails> details = test::offGuiThread([&] {
            history->addHistoryEntry(id, items, std::nullopt, false);
            return history->details(id, ClipboardDataSource::history);
        });
        QVERIFY(details);

        QList<ClipboardShareItem> shared = share(*details, history);
        QStringList lines;
        for (const ClipboardShareItem &item : std::as_const(shared))
            lines.append(sharingDescribe(item));
        QCOMPARE(lines, expected);

        // Files are handed-off copies in the temporary folder, never the user's own file, and they
        // stay after the share. (Holders release their copies on the global pool.)
        QList<QUrl> files;
        for (const ClipboardShareItem &item : std::as_const(shared)) {
            if (item.isFile()) {
                // Proves that the shared URL is a copy: the user's report lies in m_dir, whereas
                // this path must begin with the store's temporary folder.
                QVERIFY(
                    item.urlValue()->toLocalFile().startsWith(history->configuration().temporaryFiles.toLocalFile()));
                files.append(*item.urlValue());
            }
        }
        // The order matters. Dropping the items first gives up their hold on the files, and
        // finishReleases() then waits for pending releases. Without that wait the files could
        // still exist merely because their removal had not yet run. For rows without files the
        // loop below checks nothing.
        shared.clear();
        PreparedFileCache::shared()->finishReleases();
        for (const QUrl &file : std::as_const(files))
            QVERIFY(QFileInfo::exists(file.toLocalFile()));
    }

    void unavailableItemOrCancellationSharesNothing()
    {
        test::TemporaryHistory store;
        // One good item comes before the unavailable one, so the test shows that a single missing
        // item fails the whole share instead of giving a shorter list.
        const ClipboardEntryDetails details = detailsWithPreviews(
            {ClipboardItemPreview::plainText(QStringLiteral("fine")), ClipboardItemPreview::unavailable()});
        // Stays empty if share() doesn't throw, so the comparison below also fails when no error
        // is raised.
        std::optional<FileErrorCode> code;
        try {
            share(details, store.history());
        } catch (const FileError &error) {
            code = error.code();
        }
        QCOMPARE(code, FileErrorCode::fileReadUnsupportedScheme);

        CancellationSource cancelled;
        // Cancelled before the share starts. The item is plain text that could otherwise be
        // shared, so the exception comes from the token.
        cancelled.cancel();
        QVERIFY_THROWS_EXCEPTION(OperationCancelled,
                                 share(detailsWithPreviews({ClipboardItemPreview::plainText(QStringLiteral("x"))}),
                                       store.history(), cancelled.token()));
    }

    void menuEntriesByKind_data()
    {
        QTest::addColumn<QList<ClipboardShareItem>>("items");
        QTest::addColumn<QStringList>("titles");
        // Copy and Email are expected for every kind of item. A link or file adds Open, and only a
        // file adds Show in File Manager.
        const QStringList base = {QStringLiteral("Copy"), QStringLiteral("Email\u2026")};
        const ClipboardShareItem text = ClipboardShareItem::text(QStringLiteral("words"));
        const ClipboardShareItem link = ClipboardShareItem::url(QUrl(QStringLiteral("https://example.org/")));
        // Only the URL matters here: the test creates no such file, and the titles are expected
        // all the same.
        const ClipboardShareItem file = ClipboardShareItem::url(QUrl::fromLocalFile(QStringLiteral("/tmp/a.png")));
        QTest::newRow("text") << QList<ClipboardShareItem>{text} << base;
        QTest::newRow("link") << QList<ClipboardShareItem>{link} << base + QStringList{QStringLiteral("Open")};
        QTest::newRow("file") << QList<ClipboardShareItem>{file}
                              << base + QStringList{QStringLiteral("Open"), QStringLiteral("Show in File Manager")};
        // A mixed share offers the entries of both kinds, each once, so the result equals that of
        // the file alone.
        QTest::newRow("text and file") << QList<ClipboardShareItem>{text, file}
                                       << base + QStringList{QStringLiteral("Open"),
                                                             QStringLiteral("Show in File Manager")};
    }
    void menuEntriesByKind()
    {
        QFETCH(QList<ClipboardShareItem>, items);
        QFETCH(QStringList, titles);
        Picker picker(m_pools, m_lifetime.token());
        // The host must be visible before the share, since a hidden one opens no menu.
        picker.host->show();
        picker.share(items);
        QVERIFY(picker.picker->menu());
        QCOMPARE(sharingTitles(picker.picker->menu()), titles);
    }

    void oneMenuWhileOpen()
    {
        Picker picker(m_pools, m_lifetime.token());
        // A host not yet shown opens nothing; a later update opens the menu.
        picker.share({ClipboardShareItem::text(QStringLiteral("a"))});
        QVERIFY(!picker.picker->menu());
        picker.host->show();
        picker.picker->update();
        // A QPointer becomes null when the menu is deleted, so the end of this test can check for
        // deletion without touching a dangling pointer.
        const QPointer<QMenu> menu = picker.picker->menu();
        QVERIFY(menu && menu->isVisible());
        // The same items again, and other items, change nothing while it is open.
        picker.picker->update();
        // A file would add Open and Show in File Manager to a rebuilt menu. The unchanged pointer
        // and the two original titles together show that the open menu was neither replaced nor
        // refilled.
        picker.share({ClipboardShareItem::url(QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt")))});
        QCOMPARE(picker.picker->menu(), menu.data());
        QCOMPARE(sharingTitles(menu), (QStringList{QStringLiteral("Copy"), QStringLiteral("Email\u2026")}));
        QCOMPARE(picker.bound.clears, 0);

        // Clearing the binding closes the menu; the picker does not clear it again.
        picker.bound.value.reset();
        picker.picker->update();
        // The picker must let go of the menu at once, but the menu object itself may be deleted
        // later from the event loop, hence the retrying check that follows.
        QVERIFY(!picker.picker->menu());
        QTRY_VERIFY(!menu);
        QCOMPARE(picker.bound.clears, 0);
    }

    // The clears add up over one picker: Escape makes 1, Email 2, then Open, Show in File Manager
    // and Copy bring it to 5. A step added or moved here changes the later counts.
    void choosingOrClosingClearsTheBinding()
    {
        Picker picker(m_pools, m_lifetime.token());
        picker.host->show();
        const QUrl file = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("photo.png")));
        QVERIFY(test::writeFile(file.toLocalFile(), test::pngBytes()));
        // One item of each kind, so that every entry shows which items it takes and which it
        // leaves out.
        const QList<ClipboardShareItem> items = {ClipboardShareItem::text(QStringLiteral("caption")),
                                                 ClipboardShareItem::url(QUrl(QStringLiteral("https://example.org/"))),
                                                 ClipboardShareItem::url(file)};

        // Closing without a choice.
        picker.share(items);
        QPointer<QMenu> first = picker.picker->menu();
        QTest::keyClick(first, Qt::Key_Escape);
        QCOMPARE(picker.bound.clears, 1);
        QVERIFY(!picker.bound.value);
        QVERIFY(!picker.picker->menu());
        QTRY_VERIFY(!first);

        // Sharing again opens a new menu; each choice clears the binding and hands the items off.
        picker.share(items);
        QVERIFY(picker.choose(QStringLiteral("Email\u2026")));
        QCOMPARE(picker.bound.clears, 2);
        QVERIFY(!picker.picker->menu());
        QCOMPARE(picker.desktop->mails().size(), 1);
        // Text and link are joined by a line break in the body, while the file travels only as an
        // attachment.
        QCOMPARE(picker.desktop->mails()[0].body, QStringLiteral("caption\nhttps://example.org/"));
        QCOMPARE(picker.desktop->mails()[0].attachments, QList<QUrl>{file});

        picker.share(items);
        QVERIFY(picker.choose(QStringLiteral("Open")));
        // The caption is skipped; the link and the file are opened in share order.
        QCOMPARE(picker.desktop->opened(), (QList<QUrl>{QUrl(QStringLiteral("https://example.org/")), file}));

        picker.share(items);
        QVERIFY(picker.choose(QStringLiteral("Show in File Manager")));
        // The outer list holds one element per request, the inner one its files. One request with
        // just the photo is expected, without the text or the link.
        QCOMPARE(picker.desktop->shown(), QList<QList<QUrl>>{QList<QUrl>{file}});

        picker.share(items);
        QVERIFY(picker.choose(QStringLiteral("Copy")));
        const QList<QList<ClipboardWriteItem>> writes = picker.clipboard->writes();
        QCOMPARE(writes.size(), 1);
        // One write carries all three items, in share order. The first and last are compared
        // below: the text as its bytes, the file as its encoded URL and not its contents.
        QCOMPARE(writes[0].size(), 3);
        QCOMPARE(writes[0][0].representations,
                 (QList<ClipboardWriteItem::Representation>{{kPlainTextType, "caption"}}));
        QCOMPARE(writes[0][2].representations,
                 (QList<ClipboardWriteItem::Representation>{{kFileURLType, file.toEncoded()}}));
        QCOMPARE(picker.bound.clears, 5);
        QVERIFY(picker.failures.isEmpty());
    }

    void secureCopyIsMarked()
    {
        Picker picker(m_pools, m_lifetime.token());
        picker.host->show();
        picker.share({ClipboardShareItem::text(QStringLiteral("secret"))}, true);
        QVERIFY(picker.choose(QStringLiteral("Copy")));
        // The two marker types carry empty data; their presence is what counts. The comparison
        // also fixes their order after the text. An ordinary copy, as in the test above, has the
        // text representation alone.
        const QList<ClipboardWriteItem::Representation> expected = {
            {kPlainTextType, "secret"}, {kConcealedType, QByteArray()}, {kTransientType, QByteArray()}};
        QCOMPARE(picker.clipboard->writes().at(0).at(0).representations, expected);
    }

    void failuresReachTheSentence()
    {
        Picker picker(m_pools, m_lifetime.token());
        picker.host->show();
        // A program among the items: nothing opens, and the sentence points to the file manager.
        const QString program = m_dir.filePath(QStringLiteral("install.sh"));
        QVERIFY(test::writeFile(program, "#!/bin/sh\n"));
        picker.share({ClipboardShareItem::url(QUrl::fromLocalFile(program))});
        // choose() returns true here although the entry fails: entryFinished reports that the work
        // has ended, not that it succeeded. The outcome has to be read from failures and from the
        // fake services.
        QVERIFY(picker.choose(QStringLiteral("Open")));
        // The expected sentence is taken from the error type itself, so a change of its wording
        // doesn't break this test.
        QCOMPARE(picker.failures, QStringList{DesktopHandoffError(DesktopHandoffError::Operation::open,
                                                                  DesktopHandoffError::Case::refused)
                                                  .description()});
        QVERIFY(picker.desktop->opened().isEmpty());

        // The same picker is used again, so its failures add up: the refused program is at index 0
        // and the failed copy at index 1.
        picker.clipboard->failWrites = true;
        picker.share({ClipboardShareItem::text(QStringLiteral("x"))});
        QVERIFY(picker.choose(QStringLiteral("Copy")));
        QCOMPARE(picker.failures.size(), 2);
        QCOMPARE(picker.failures[1],
                 QStringLiteral("This clip couldn\u2019t be copied. Its source data may no longer be available."));
    }

    void exportDocument()
    {
        const QByteArray png = test::pngBytes();
        const std::optional<ClipboardExport> exported = ClipboardExport::make(
            ClipboardItemPreview::data(*ClipboardDataPreview::make(png, ClipboardPreviewKind::png)));
        QVERIFY(exported);
        // The document holds the PNG bytes unchanged. Type and file extension follow the preview's
        // kind, as no name is passed in.
        QCOMPARE(exported->document.data, png);
        QCOMPARE(exported->contentType.name(), QStringLiteral("image/png"));
        QVERIFY(exported->filename.endsWith(QStringLiteral(".png")));
        // A plain text preview gives no export, so callers must be ready for an empty result.
        QVERIFY(!ClipboardExport::make(ClipboardItemPreview::plainText(QStringLiteral("text"))));
        QCOMPARE(ClipboardExport::contentTypeForExtension(QStringLiteral("pdf")).name(),
                 QStringLiteral("application/pdf"));
        // An unknown extension still gives a usable type, the general one for binary data, rather
        // than an invalid one.
        QCOMPARE(ClipboardExport::contentTypeForExtension(QStringLiteral("nosuchextension")).name(),
                 QStringLiteral("application/octet-stream"));

        // Written and read back; a folder is no document.
        const QString path = m_dir.filePath(QStringLiteral("saved.png"));
        // Writing and reading both run off the GUI thread. For the folder case below, the
        // FileError has to reach this thread through offGuiThread for the catch to see it.
        test::offGuiThread([&] { exported->document.write(path); });
        QCOMPARE(test::offGuiThread([&] { return ClipboardFileDocument::read(path); }).data, png);
        std::optional<FileErrorCode> code;
        try {
            test::offGuiThread([&] { return ClipboardFileDocument::read(m_dir.path()); });
        } catch (const FileError &error) {
            code = error.code();
        }
        QCOMPARE(code, FileErrorCode::fileReadCorruptFile);
    }
};

// The menus and host widgets need a QApplication, which this macro creates when Qt Widgets is in
// use. The .moc include has to follow because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TestClipboardSharing)
#include "tst_clipboardsharing.moc"
