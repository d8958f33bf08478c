// The editable texts of an entry: buffers made from item documents, change detection (attributes,
// Unicode normalisation, retained rich text), conversion between rich and plain text with a real
// QTextEdit bound offscreen (caret, undo and redo as one named step, typing kept apart), items made
// for saving, and loading from a history.
#include "app/access/ClipboardTextBuffer.h"
#include "app/access/ClipboardTextEditorModel.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardTextDocument.h"
#include "platform/richtext/RichText.h"
#include "platform/support/Errors.h"
#include "support/AwaitTask.h"
#include "support/OffGuiThread.h"
#include "support/OffscreenTextEditingView.h"
#include "support/RichTextFixtures.h"
#include "support/TemporaryHistory.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QUndoStack>

using namespace lumetra;
using test::OffscreenTextEditingView;

namespace {

// RTF serves the texts without attachments. Flat RTFD can carry attached files, which
// convertingAnImage() relies on.
const QString rtfType = QStringLiteral("public.rtf");
const QString rtfdType = QStringLiteral("com.apple.flat-rtfd");

ClipboardTextDocument richDocument(const QString &text, const QString &ownPlainText, bool usesPlainText = false)
{
    // The item holds the same entry twice, as RTF and as its own plain text. Tests give the two
    // different words to see which one a buffer took. With usesPlainText set, the buffer starts
    // out plain and retains the rich text.
    const ClipboardItem item({{rtfType, test::boldRichText(text)}, {kPlainTextType, ownPlainText.toUtf8()}},
                             usesPlainText);
    return ClipboardTextDocument::read(item, ClipboardDatabaseConfiguration());
}

ClipboardTextDocument plainDocument(const QString &text)
{
    return ClipboardTextDocument::read(ClipboardItem::fromText(text), ClipboardDatabaseConfiguration());
}

// A letter, an attached image and another letter; `extra` is typed after them as it is.
std::unique_ptr<QTextDocument> imageBetweenLetters(const QString &extra = {})
{
    auto document = std::make_unique<QTextDocument>();
    // The resource is stored under the same name that the image format below uses. That name is
    // the only link between the character in the text and the picture's bytes.
    document->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("dot.png")), test::pngBytes());
    QTextCursor cursor(document.get());
    cursor.insertText(QStringLiteral("a"));
    QTextImageFormat image;
    image.setName(QStringLiteral("dot.png"));
    cursor.insertImage(image);
    // `extra` goes in with ordinary text format, so a U+FFFC in it has no image behind it, unlike
    // the one insertImage() puts between the letters.
    cursor.insertText(QStringLiteral("b") + extra);
    return document;
}

QString characters(const ClipboardTextBuffer &buffer)
{
    // QTextDocument::toPlainText() would turn U+2028 into a newline. Here it stays as it is, which
    // plainTextsSaveExactly() depends on.
    return richtext::documentCharacters(*buffer.document());
}

std::unique_ptr<ClipboardTextEditorModel> modelOf(std::vector<ClipboardTextDocument> documents)
{
    // The documents are moved out one by one, and the buffers keep their order. Tests rely on this
    // when they address them through front(), at() and back(). The model then owns the buffers.
    std::vector<std::unique_ptr<ClipboardTextBuffer>> buffers;
    for (ClipboardTextDocument &document : documents)
        buffers.push_back(std::make_unique<ClipboardTextBuffer>(std::move(document)));
    return std::make_unique<ClipboardTextEditorModel>(std::move(buffers));
}

} // namespace

// Buffers and models are created on the test's thread. The pools serve only makeItems() and
// load(), whose tasks the tests await.
class TestClipboardTextEditor : public QObject {
    Q_OBJECT

    WorkerPools m_pools;

private Q_SLOTS:
    void loadedStates()
    {
        const ClipboardTextBuffer rich(richDocument(QStringLiteral("Hello"), QStringLiteral("Hello")));
        QVERIFY(rich.isRichText());
        QVERIFY(!rich.retainedRichText());
        // Used as plain text although it has a rich one: the buffer shows the item's own plain
        // text and retains the rich text. Having something retained does not count as a change.
        const ClipboardTextBuffer usedAsPlain(
            richDocument(QStringLiteral("Hello"), QStringLiteral("Hello plain"), true));
        QVERIFY(!usedAsPlain.isRichText());
        QVERIFY(usedAsPlain.retainedRichText());
        QCOMPARE(characters(usedAsPlain), QStringLiteral("Hello plain"));
        const ClipboardTextBuffer plain(plainDocument(QStringLiteral("Hello")));
        QVERIFY(!plain.isRichText() && !plain.retainedRichText());
        for (const ClipboardTextBuffer *buffer : {&rich, &usedAsPlain, &plain}) {
            QVERIFY(!buffer->hasChanges());
            // Loading is nothing to undo.
            QVERIFY(!buffer->document()->isUndoAvailable());
        }
    }

    void emptyModel()
    {
        ClipboardTextEditorModel model({});
        QUndoStack stack;
        QVERIFY(!model.hasChanges());
        // The stack is given explicitly because no view is bound that could lend its own. It must
        // stay empty: a conversion of nothing may not leave a blank undo step.
        model.convertText(true, &stack);
        model.convertText(false, &stack);
        QCOMPARE(stack.count(), 0);
        QCOMPARE(test::await(model.makeItems(m_pools.data, {})), QList<ClipboardItem>());
    }

    void plainString_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("expected");
        QTest::newRow("an image between two letters") << QString() << QStringLiteral("ab");
        // Only the U+FFFC that stands for an image is left out: "a", image, "b", U+FFFC, "c" gives
        // "ab", U+FFFC, "c".
        QTest::newRow("a U+FFFC without an attachment stays")
            << QStringLiteral("\uFFFCc") << QStringLiteral("ab\uFFFCc");
    }
    void plainString()
    {
        QFETCH(QString, extra);
        QFETCH(QString, expected);
        QCOMPARE(ClipboardTextBuffer::plainString(*imageBetweenLetters(extra)), expected);
    }

    // Converting an image between two letters keeps the letters and retains the image.
    void convertingAnImage()
    {
        const std::unique_ptr<QTextDocument> source = imageBetweenLetters();
        // Goes through written RTFD bytes and back, so the buffer holds the image as an attachment
        // read from an item and not as a resource this test put in.
        const ClipboardItem item({{rtfdType, richtext::writeDocument(*source, richtext::DocumentType::rtfd)}}, false);
        ClipboardTextBuffer buffer(ClipboardTextDocument::read(item, ClipboardDatabaseConfiguration()));
        QVERIFY(buffer.isRichText());
        buffer.convertToPlainText();
        // The image's placeholder is gone from the plain text, yet the picture is not lost: the
        // retained rich text still has it, so converting back can show it again.
        QCOMPARE(characters(buffer), QStringLiteral("ab"));
        QVERIFY(buffer.retainedRichText() && richtext::hasAttachments(*buffer.retainedRichText()));
        QVERIFY(buffer.hasChanges());
    }

    // The item's own plain text while the rich text is as loaded; the content's once it was edited.
    void plainTextOfAConversion()
    {
        ClipboardTextBuffer unchanged(richDocument(QStringLiteral("Hello world"), QStringLiteral("Own plain text")));
        unchanged.convertToPlainText();
        // "Own plain text" differs from the rich words on purpose of the check: it can only come
        // from the item, not from the document on screen.
        QCOMPARE(characters(unchanged), QStringLiteral("Own plain text"));
        QVERIFY(!unchanged.isRichText());

        ClipboardTextBuffer edited(richDocument(QStringLiteral("Hello world"), QStringLiteral("Own plain text")));
        QTextCursor cursor(edited.document());
        cursor.movePosition(QTextCursor::End);
        // After this edit the item's own plain text no longer matches what the user sees, so the
        // conversion has to take the characters of the document instead.
        cursor.insertText(QStringLiteral("!"));
        edited.convertToPlainText();
        QCOMPARE(characters(edited), QStringLiteral("Hello world!"));
    }

    void changes_data()
    {
        QTest::addColumn<bool>("rich");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("expected");
        // Attributes are not part of a plain text, so changing them alone leaves nothing to save.
        // The same edit on a rich text is a change.
        QTest::newRow("plain: attributes only") << false << "bold" << false;
        QTest::newRow("rich: attributes only") << true << "bold" << true;
        QTest::newRow("plain: the same text in NFD") << false << "nfd" << false;
        QTest::newRow("plain: another letter") << false << "letter" << true;
        QTest::newRow("rich: another letter") << true << "letter" << true;
    }
    void changes()
    {
        QFETCH(bool, rich);
        QFETCH(QString, edit);
        QFETCH(bool, expected);
        // Both accented letters are single code points here, so the text has 10 characters. In NFD
        // each becomes a letter and a combining mark, which makes 12.
        const QString nfc = QStringLiteral("Caf\u00e9 cr\u00e8me");
        ClipboardTextBuffer buffer(rich ? richDocument(nfc, nfc) : plainDocument(nfc));
        QSignalSpy textChanges(&buffer, &ClipboardTextBuffer::textChanged);
        QTextCursor cursor(buffer.document());
        if (edit == QLatin1String("bold")) {
            cursor.select(QTextCursor::Document);
            QTextCharFormat format;
            // The row's key says bold, but the format merged is italic. What matters is that the
            // attributes change and the characters do not.
            format.setFontItalic(true);
            cursor.mergeCharFormat(format);
        } else if (edit == QLatin1String("nfd")) {
            QTextDocument nfd;
            nfd.setPlainText(nfc.normalized(QString::NormalizationForm_D));
            buffer.setText(nfd);
            // Proves that the buffer really holds the decomposed form. Otherwise hasChanges()
            // could be false simply because setText() had put the old text back.
            QVERIFY(characters(buffer) != nfc);
        } else {
            cursor.insertText(QStringLiteral("x"));
        }
        // The signal comes for every one of these edits, also for those that count as no change,
        // so it cannot stand in for hasChanges().
        QVERIFY(textChanges.count() > 0);
        QCOMPARE(buffer.hasChanges(), expected);
    }

    // Rich to plain and back again: nothing changed, and nothing retained.
    void roundTrip()
    {
        const QString text = QStringLiteral("Hello world");
        // The second item's plain text is "other". Had the way back been made from the plain text,
        // it would end with that word; only the retained rich text brings "Hello world" back.
        const auto model = modelOf({richDocument(text, text), richDocument(text, QStringLiteral("other"))});
        // The spies watch the first buffer only and expect one signal of each kind for each
        // conversion, so 1 after the first and 2 after the second.
        QSignalSpy flags(model->buffers().front().get(), &ClipboardTextBuffer::isRichTextChanged);
        QSignalSpy retained(model->buffers().front().get(), &ClipboardTextBuffer::retainedRichTextChanged);
        model->convertText(true);
        QVERIFY(model->hasChanges());
        QCOMPARE(flags.count(), 1);
        QCOMPARE(retained.count(), 1);
        model->convertText(false);
        QCOMPARE(flags.count(), 2);
        QCOMPARE(retained.count(), 2);
        for (const auto &buffer : model->buffers()) {
            QVERIFY(buffer->isRichText());
            QVERIFY(!buffer->retainedRichText());
            QVERIFY2(!buffer->hasChanges(), qPrintable(characters(*buffer)));
        }
        // Nothing left to convert back: no stack is touched.
        QUndoStack stack;
        // The buffers are rich already, so even a stack that is handed in gets no step.
        model->convertText(false, &stack);
        QCOMPARE(stack.count(), 0);
    }

    // After a conversion the caret sits at the old selection's start, or at the end of a shorter
    // text, with nothing selected; the view is configured for the new state.
    void caret_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("expected");
        // The plain text "Hello" ends at 5. A selection starting at 3 fits and keeps its start;
        // one starting at 10 is brought back to 5.
        QTest::newRow("a selection") << 3 << 7 << 3;
        QTest::newRow("beyond the shorter text") << 10 << 11 << 5;
    }
    void caret()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, expected);
        ClipboardTextBuffer buffer(richDocument(QStringLiteral("Hello world"), QStringLiteral("Hello")));
        OffscreenTextEditingView view;
        view.bind(&buffer);
        QVERIFY(view.configuredRichText());
        QTextCursor cursor(buffer.document());
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
        // Binding configures the view as well, so the test counts from here: the conversion must
        // add exactly one configuration.
        const int configurations = view.configurations();

        buffer.convertToPlainText();
        QCOMPARE(view.toPlainText(), QStringLiteral("Hello"));
        QVERIFY(!view.configuredRichText());
        QCOMPARE(view.configurations(), configurations + 1);
        // The whole replacement reaches the view as one text change, although old text is removed
        // and new text put in.
        QCOMPARE(view.textChanges(), 1);
        QCOMPARE(view.textCursor().position(), expected);
        QVERIFY(!view.textCursor().hasSelection());
        // On the view's stack, undoable.
        QCOMPARE(view.undoStack()->undoText(), QStringLiteral("Convert to Plain Text"));
    }

    // A clip of two items converts as one step on the stack of the view that shows one of them;
    // Undo restores both whole, and each direction renames the step.
    void twoItemsUndoneInOneStep()
    {
        const QString first = QStringLiteral("First item"), second = QStringLiteral("Second item");
        const auto model = modelOf({richDocument(first, first), richDocument(second, second)});
        // Only the second buffer has a view. The first must convert and be undone along with it,
        // without one.
        ClipboardTextBuffer &shown = *model->buffers().back();
        OffscreenTextEditingView view;
        view.bind(&shown);
        QUndoStack &stack = *view.undoStack();

        // No stack is passed, so the step goes to the stack of the view that shows one of the
        // buffers.
        model->convertText(true);
        QCOMPARE(stack.count(), 1);
        QCOMPARE(stack.undoText(), QStringLiteral("Convert to Plain Text"));
        for (const auto &buffer : model->buffers())
            QVERIFY(!buffer->isRichText() && buffer->retainedRichText());

        stack.undo();
        // The redo text now names the opposite direction, as the undone step has swapped its
        // meaning. A redo gives it the first name back, which is checked further down.
        QCOMPARE(stack.redoText(), QStringLiteral("Revert to Rich Text"));
        for (const auto &buffer : model->buffers()) {
            QVERIFY(buffer->isRichText());
            QVERIFY(!buffer->retainedRichText());
            QVERIFY2(!buffer->hasChanges(), qPrintable(characters(*buffer)));
        }
        QVERIFY(view.configuredRichText());

        stack.redo();
        QCOMPARE(stack.undoText(), QStringLiteral("Convert to Plain Text"));
        // The buffer without a view holds its plain text again after the redo, not just the flag.
        QCOMPARE(characters(*model->buffers().front()), first);
        for (const auto &buffer : model->buffers())
            QVERIFY(!buffer->isRichText() && buffer->retainedRichText());
        QVERIFY(!view.configuredRichText());

        // Back to rich text: one step of that name; undone, plain again with its retained text.
        model->convertText(false);
        // The way back is a second step on top of the first, not an undo of it, even though it
        // ends in the unchanged state.
        QCOMPARE(stack.count(), 2);
        QCOMPARE(stack.undoText(), QStringLiteral("Revert to Rich Text"));
        QVERIFY(!model->hasChanges());
        stack.undo();
        QCOMPARE(stack.redoText(), QStringLiteral("Convert to Plain Text"));
        for (const auto &buffer : model->buffers())
            QVERIFY(!buffer->isRichText() && buffer->retainedRichText());
    }

    // Typing before a conversion stays an undo step of its own.
    void typingIsItsOwnStep()
    {
        ClipboardTextBuffer buffer(richDocument(QStringLiteral("Hello"), QStringLiteral("Hello")));
        OffscreenTextEditingView view;
        view.bind(&buffer);
        view.moveCursor(QTextCursor::End);
        QTest::keyClicks(&view, QStringLiteral(" you"));
        // How many steps the keys make depends on how typing is merged, so the number is recorded
        // and not assumed. The conversion must add exactly one.
        const int typed = view.undoStack()->count();
        QVERIFY(typed >= 1);
        buffer.convertToPlainText();
        QCOMPARE(view.undoStack()->count(), typed + 1);
        view.undoStack()->undo();
        QVERIFY(buffer.isRichText());
        QCOMPARE(characters(buffer), QStringLiteral("Hello you"));
        // Undoes the remaining typing steps, however many there are. At the end the buffer must
        // count as unchanged, not merely look the same.
        while (view.undoStack()->canUndo())
            view.undoStack()->undo();
        QCOMPARE(characters(buffer), QStringLiteral("Hello"));
        QVERIFY(!buffer.hasChanges());
    }

    // Undoing "Revert to Rich Text" of an item used as plain text restores the retained rich text
    // it had when it was loaded.
    void undoRestoresTheRetainedText()
    {
        const auto model = modelOf({richDocument(QStringLiteral("Rich words"), QStringLiteral("Plain words"), true)});
        ClipboardTextBuffer &buffer = *model->buffers().front();
        QUndoStack stack;
        model->convertText(false, &stack);
        QVERIFY(buffer.isRichText());
        QCOMPARE(characters(buffer), QStringLiteral("Rich words"));
        // The item was stored as used in plain form, so showing it as rich text is a change in
        // itself, even with nothing edited.
        QVERIFY(buffer.hasChanges());
        stack.undo();
        QVERIFY(!buffer.isRichText());
        QCOMPARE(characters(buffer), QStringLiteral("Plain words"));
        QVERIFY(buffer.retainedRichText());
        // The undo puts back the retained text together with the plain one, so the buffer matches
        // its loaded state in full.
        QVERIFY(!buffer.hasChanges());
    }

    // Without a stack or a view nothing is registered, and the conversion still happens.
    void withoutAStack()
    {
        ClipboardTextBuffer buffer(richDocument(QStringLiteral("Hello"), QStringLiteral("Hello")));
        // Exists but is not bound to the buffer, so the conversion has no way to reach its stack.
        OffscreenTextEditingView view;
        buffer.convertToPlainText();
        QVERIFY(!buffer.isRichText());
        QCOMPARE(view.undoStack()->count(), 0);
    }

    // Items for saving, in buffer order, from what the buffers hold when asked.
    void makeItems()
    {
        // Three cases in one save: a converted text, an edited plain one and an untouched rich
        // one.
        const auto model = modelOf({richDocument(QStringLiteral("Rich"), QStringLiteral("Rich")),
                                    plainDocument(QStringLiteral("Plain")),
                                    richDocument(QStringLiteral("Kept"), QStringLiteral("Kept"))});
        model->buffers().front()->convertToPlainText();
        QTextCursor cursor(model->buffers().at(1)->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral(" text"));
        // The task has to take its snapshot of the buffers before it first suspends, because the
        // test edits on before awaiting it.
        QCoro::Task<QList<ClipboardItem>> making = model->makeItems(m_pools.data, {});
        // Edits after the snapshot do not count.
        cursor.insertText(QStringLiteral(" later"));
        const QList<ClipboardItem> items = test::await(std::move(making));
        QCOMPARE(items.size(), 3);
        QVERIFY(items.at(0).usesPlainText());
        QCOMPARE(items.at(1), ClipboardItem::fromText(QStringLiteral("Plain text")));
        // An untouched buffer gives back the item it was read from, with its original
        // representations and not newly written ones.
        QCOMPARE(items.at(2), model->buffers().back()->textDocument().original);
    }

    // A plain text is saved from its characters: unchanged, the item as it came, byte for byte; edited
    // (`typed` appended), the text as the editor holds it (line ends as paragraph ends), whatever its
    // length or shape. A U+FFFC in a plain text is a character like any other.
    void plainTextsSaveExactly_data()
    {
        // `text` is what the item brings, `held` what the editor's document makes of it, and
        // `typed` the one character appended to force a real save.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("typed");
        const QString bang = QStringLiteral("!");
        QString crlf;
        // The piece has 34 characters, so 29,412 of them give 1,000,008. The LF form loses one
        // character per line end, two a piece, and has 941,184.
        while (crlf.size() < 1000000)
            crlf += QStringLiteral("A line with trailing blanks \t \r\n\r\n");
        QString lf = crlf;
        lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QTest::newRow("empty") << QString() << QString() << bang;
        QTest::newRow("CRLF lines, blank lines, trailing blanks")
            << QStringLiteral("first \t\r\nsecond\r\n\r\n  indented\r\n")
            << QStringLiteral("first \t\nsecond\n\n  indented\n") << bang;
        QTest::newRow("lone carriage returns") << QStringLiteral("a\rb\r") << QStringLiteral("a\nb\n") << bang;
        // U+2029 ends a paragraph and is held as a newline, while U+2028 stays inside its
        // paragraph and is kept.
        QTest::newRow("line and paragraph separators")
            << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("a\u2028b\nc") << bang;
        QTest::newRow("whitespace only") << QStringLiteral(" \t \n ") << QStringLiteral(" \t \n ") << bang;
        QTest::newRow("combining marks and a surrogate pair")
            << QStringLiteral("e\u0301 \U0001F600") << QStringLiteral("e\u0301 \U0001F600") << bang;
        QTest::newRow("1 MB of CRLF lines") << crlf << lf << bang;
        QTest::newRow("object replacement characters")
            << QStringLiteral("\uFFFCa\uFFFC\uFFFC\nb\uFFFC") << QStringLiteral("\uFFFCa\uFFFC\uFFFC\nb\uFFFC") << bang;
        // The character is typed here instead of loaded, so it must survive the save of an edited
        // text as well.
        QTest::newRow("an object replacement character typed")
            << QStringLiteral("a") << QStringLiteral("a") << QStringLiteral("\uFFFC");
        QTest::newRow("1 Mi word") << QString(1 << 20, QLatin1Char('x')) << QString(1 << 20, QLatin1Char('x')) << bang;
    }
    void plainTextsSaveExactly()
    {
        QFETCH(QString, text);
        QFETCH(QString, held);
        QFETCH(QString, typed);
        const auto model = modelOf({plainDocument(text)});
        ClipboardTextBuffer &buffer = *model->buffers().front();
        QCOMPARE(characters(buffer), held);
        const QList<ClipboardItem> unchanged = test::await(model->makeItems(m_pools.data, {}));
        QCOMPARE(unchanged.size(), 1);
        QCOMPARE(unchanged.front(), ClipboardItem::fromText(text));
        // The item is also compared by its bytes. The document holds only newlines, so CRLF line
        // ends can come back only if the original is used and not the document.
        QCOMPARE(*unchanged.front().representations().front().data(), text.toUtf8());

        QTextCursor cursor(buffer.document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(typed);
        const QList<ClipboardItem> edited = test::await(model->makeItems(m_pools.data, {}));
        QCOMPARE(edited.size(), 1);
        // Once edited, the line ends of the editor are saved: "a\rb\r" with "!" typed becomes
        // "a\nb\n!".
        QCOMPARE(*edited.front().representations().front().data(), (held + typed).toUtf8());
        // Typed away again: the item as it came.
        cursor.deletePreviousChar();
        // Each `typed` is a single character, so one deletion restores the loaded text. The
        // comparison is then by content and not by whether an edit ever happened, and the original
        // line ends return.
        QCOMPARE(test::await(model->makeItems(m_pools.data, {})).front(), ClipboardItem::fromText(text));
    }

    // Loading from a history: one buffer per text item; anything but text is refused whole.
    void loading()
    {
        test::TemporaryHistory temporary;
        ClipboardRecord record;
        record.id = QUuid::createUuid();
        const ClipboardItemRecord itemRecord = ClipboardItemRecord::history(record);
        // One plain and one rich item in the same entry, so the order and the kind of each buffer
        // can be told apart.
        const ClipboardEntryDetails text(itemRecord,
                                         {ClipboardItem::fromText(QStringLiteral("one")),
                                          ClipboardItem({{rtfType, test::boldRichText(QStringLiteral("two"))}}, false)},
                                         {}, std::nullopt);
        const std::unique_ptr<ClipboardTextEditorModel> model =
            test::await(ClipboardTextEditorModel::load(text, temporary.history(), m_pools.data, {}));
        QCOMPARE(model->buffers().size(), size_t(2));
        QVERIFY(!model->buffers().front()->isRichText());
        QVERIFY(model->buffers().back()->isRichText());
        // The texts were copied on the worker; the buffers own them on this thread, unchanged.
        for (const std::unique_ptr<ClipboardTextBuffer> &buffer : model->buffers()) {
            // A QObject can only have a parent that lives in the same thread, so a document copied
            // on a worker has to be moved here before its buffer can own it.
            QCOMPARE(buffer->document()->thread(), QThread::currentThread());
            QCOMPARE(buffer->document()->parent(), buffer.get());
            QVERIFY(!buffer->hasChanges());
            QVERIFY(!buffer->document()->isUndoAvailable());
        }
        QCOMPARE(model->buffers().back()->document()->toPlainText(), QStringLiteral("two"));

        // The first item alone would load. The image beside it must make the entry fail as a
        // whole, with no model holding just the text.
        const ClipboardEntryDetails image(itemRecord,
                                          {ClipboardItem::fromText(QStringLiteral("one")),
                                           ClipboardItem({{QStringLiteral("public.png"), test::pngBytes()}}, false)},
                                          {}, std::nullopt);
        // Awaiting passes on the exception of the task. QFAIL returns from the test and does not
        // throw, so the handler below sees only what load() reported.
        try {
            test::await(ClipboardTextEditorModel::load(image, temporary.history(), m_pools.data, {}));
            QFAIL("an image loaded as text");
        } catch (const FileError &error) {
            QCOMPARE(error.code(), FileErrorCode::fileReadUnsupportedScheme);
        }
    }
};

// Creates the application object that documents and the offscreen view need. The .moc file follows
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestClipboardTextEditor)
#include "tst_clipboardtexteditor.moc"
