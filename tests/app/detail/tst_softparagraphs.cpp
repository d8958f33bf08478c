// test-labels: gui
// A plain text with paragraphs longer than a piece, edited in the editor's text view through a
// SoftParagraphMirror: whatever is typed, deleted, pasted, undone or redone in the view, the storage
// holds exactly the text a plain document given the same edits holds, the display never holds a
// paragraph longer than a piece nor a cut inside a surrogate pair or a grapheme, and the joins are
// invisible to the keys that delete or move by characters and to copies.
#include "app/detail/ClipboardPreviewTextView.h"
#include "app/detail/ClipboardTextPreview.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/LazyTextLayout.h"
#include "app/ui/SoftParagraphMirror.h"
#include "support/FakeTextBuffer.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using namespace lumetra;

namespace {

constexpr int kSoftPiece = SoftParagraphMirror::kPieceLength;

// A word of `length` UTF-16 units made of `unit` repeated, after `prefix`.
QString softWord(qsizetype length, const QString &unit, const QString &prefix = {})
{
    QString text = prefix;
    text.reserve(length);
    while (text.size() < length)
        text += unit;
    text.truncate(length);
    return text;
}

QString softLetters(qsizetype length)
{
    return softWord(length, QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"));
}

// The view editing a storage through its mirror, and a plain document given the same edits.
struct MirroredEditing {
    explicit MirroredEditing(const QString &text)
    {
        storage.setPlainText(text);
        reference.setPlainText(text);
        original = storage.toRawText();
        view.resize(500, 400);
        view.setEditable(true);
        view.attachStorage(&storage, false);
        view.show();
        view.setFocus();
        QCoreApplication::processEvents();
    }
    const SoftParagraphMirror *mirror() const { return view.mirror(); }
    QTextDocument *display() const { return view.document(); }
    // The display position of the `n`th join (the end of the piece before it).
    int join(size_t n) const { return mirror()->joins().at(n); }
    void caretAtDisplay(int position)
    {
        QTextCursor cursor(display());
        cursor.setPosition(position);
        view.setTextCursor(cursor);
    }
    int storageCaret() const { return mirror()->toStorage(view.textCursor().position()); }
    void insertIntoReference(int at, const QString &text)
    {
        QTextCursor cursor(&reference);
        cursor.setPosition(at);
        cursor.insertText(text);
    }
    void removeFromReference(int from, int to)
    {
        QTextCursor cursor(&reference);
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    // The storage holds the reference's text, the display the same joined, cut as a display is.
    void verifyExact(const char *step) const
    {
        const QString stored = storage.toRawText();
        if (stored != reference.toRawText())
            QFAIL(qPrintable(QStringLiteral("%1: the storage differs from the same edits in a plain document")
                                 .arg(QLatin1String(step))));
        QVERIFY2(mirror(), step);
        QVERIFY2(mirror()->storageText(0, display()->characterCount() - 1) == stored, step);
        for (QTextBlock block = display()->begin(); block.isValid(); block = block.next())
            QVERIFY2(block.length() - 1 <= kSoftPiece, step);
        for (const int at : mirror()->joins()) {
            const QTextBlock before = display()->findBlock(at);
            const QTextBlock after = before.next();
            QVERIFY2(after.isValid(), step);
            // Never between the halves of a surrogate pair, never before a combining mark.
            const QString around = before.text().right(8) + after.text().left(8);
            const qsizetype cut = std::min<qsizetype>(8, before.text().size());
            if (cut == 0 || cut == around.size())
                continue;
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, around);
            graphemes.setPosition(cut);
            QVERIFY2(graphemes.isAtBoundary(), step);
        }
    }

    WorkerPool pool{QStringLiteral("tst-softparagraphs"), 1};
    QTextDocument storage;
    QTextDocument reference;
    QString original;
    ClipboardPreviewTextView view{pool};
};

} // namespace

class TestSoftParagraphs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A display that loses track of its pieces is made again from the text, which hides the fault.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("lost track"))); }

    void shapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("1 Mi word") << softLetters(1 << 20);
        QTest::newRow("words between lines") << QStringLiteral("first line\nsecond\n") + softLetters(100000) +
                                                    QStringLiteral("\nmiddle line\n") + softLetters(70000) +
                                                    QStringLiteral("\nlast");
        QTest::newRow("CRLF lines around a word")
            << QStringLiteral("one\r\ntwo\r\n") + softLetters(80000) + QStringLiteral("\r\nthree\r\n");
        // An odd start puts every cut inside a pair or between a letter and its mark.
        QTest::newRow("surrogate pairs across the cuts")
            << softWord(90001, QStringLiteral("\U0001F600"), QStringLiteral("a"));
        QTest::newRow("combining marks across the cuts")
            << softWord(90001, QStringLiteral("e\u0301"), QStringLiteral("a"));
        QTest::newRow("a grapheme of many marks across the cut") << softLetters(kSoftPiece - 20) + QStringLiteral("a") +
                                                                        QString(40, QChar(0x0301)) +
                                                                        softLetters(kSoftPiece);
    }

    void loadsCutAndJoined_data() { shapes_data(); }
    void loadsCutAndJoined()
    {
        QFETCH(QString, text);
        MirroredEditing editing(text);
        QVERIFY(editing.mirror());
        QVERIFY(!editing.mirror()->joins().empty());
        QVERIFY(qobject_cast<LazyTextLayout *>(editing.display()->documentLayout()));
        editing.verifyExact("opened");
        // The positions the buffer gives and takes are the storage's.
        const int end = editing.storage.characterCount() - 1;
        editing.view.placeCaret(end);
        QCOMPARE(editing.view.selectionStart(), end);
        QCOMPARE(editing.view.textCursor().position(), editing.display()->characterCount() - 1);
        const int afterJoin = editing.mirror()->toStorage(editing.join(0));
        editing.view.placeCaret(afterJoin);
        QCOMPARE(editing.view.textCursor().position(), editing.join(0) + 1);
        QCOMPARE(editing.view.selectionStart(), afterJoin);
    }

    // Typing, deleting and replacing at the joins and inside pieces; all of it undone to the text
    // as opened, and redone.
    void editsAtJoinsStayExact_data() { shapes_data(); }
    void editsAtJoinsStayExact()
    {
        QFETCH(QString, text);
        MirroredEditing editing(text);
        QVERIFY(editing.mirror() && !editing.mirror()->joins().empty());
        QTextDocument &reference = editing.reference;
        QUndoStack *const undo = editing.view.undoStack();

        // A letter at the end of a piece and one at the start of the next.
        editing.caretAtDisplay(editing.join(0));
        int at = editing.storageCaret();
        QTest::keyClicks(&editing.view, QStringLiteral("Q"));
        editing.insertIntoReference(at, QStringLiteral("Q"));
        editing.verifyExact("typed at the end of a piece");
        editing.caretAtDisplay(editing.join(0) + 1);
        at = editing.storageCaret();
        QTest::keyClicks(&editing.view, QStringLiteral("R"));
        editing.insertIntoReference(at, QStringLiteral("R"));
        editing.verifyExact("typed at the start of a piece");

        // Backspace at the start of a piece and Delete at the end of one take a character each.
        editing.caretAtDisplay(editing.join(0) + 1);
        at = editing.storageCaret();
        QTest::keyClick(&editing.view, Qt::Key_Backspace);
        editing.removeFromReference(at - 1, at);
        editing.verifyExact("backspace at a join");
        QCOMPARE(editing.storageCaret(), at - 1);
        editing.caretAtDisplay(editing.join(0));
        at = editing.storageCaret();
        QTest::keyClick(&editing.view, Qt::Key_Delete);
        editing.removeFromReference(at, at + 1);
        editing.verifyExact("delete at a join");

        // A new paragraph typed at a join and inside a piece: hard separators, kept in the text.
        editing.caretAtDisplay(editing.join(0) + 1);
        at = editing.storageCaret();
        QTest::keyClick(&editing.view, Qt::Key_Return);
        editing.insertIntoReference(at, QStringLiteral("\n"));
        editing.verifyExact("return at the start of a piece");
        editing.caretAtDisplay(editing.join(0));
        at = editing.storageCaret();
        QTest::keyClick(&editing.view, Qt::Key_Return);
        editing.insertIntoReference(at, QStringLiteral("\n"));
        editing.verifyExact("return at the end of a piece");
        const int inside = editing.join(0) / 2;
        editing.caretAtDisplay(inside);
        at = editing.storageCaret();
        QTest::keyClick(&editing.view, Qt::Key_Return);
        editing.insertIntoReference(at, QStringLiteral("\n"));
        editing.verifyExact("return inside a piece");
        editing.caretAtDisplay(
            std::min(editing.mirror()->joins().back() + 100, editing.display()->characterCount() - 1));
        at = editing.storageCaret();
        QTest::keyClick(&editing.view, Qt::Key_Return);
        editing.insertIntoReference(at, QStringLiteral("\n"));
        editing.verifyExact("return after the last join");

        // A selection across a join typed over, then deleted across another.
        const int join = editing.join(0);
        QTextCursor across(editing.display());
        across.setPosition(join - 10);
        across.setPosition(join + 10, QTextCursor::KeepAnchor);
        editing.view.setTextCursor(across);
        const int from = editing.mirror()->toStorage(join - 10), to = editing.mirror()->toStorage(join + 10);
        QTest::keyClicks(&editing.view, QStringLiteral("W"));
        editing.removeFromReference(from, to);
        editing.insertIntoReference(from, QStringLiteral("W"));
        editing.verifyExact("a selection across a join typed over");
        if (editing.mirror()->joins().size() > 1) {
            const int second = editing.join(1);
            across.setPosition(second - 3);
            across.setPosition(second + 5, QTextCursor::KeepAnchor);
            editing.view.setTextCursor(across);
            const int a = editing.mirror()->toStorage(second - 3), b = editing.mirror()->toStorage(second + 5);
            QTest::keyClick(&editing.view, Qt::Key_Backspace);
            editing.removeFromReference(a, b);
            editing.verifyExact("a selection across a join deleted");
        }

        const QString edited = reference.toRawText();
        QVERIFY(undo->canUndo());
        while (undo->canUndo())
            QTest::keyClick(&editing.view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editing.storage.toRawText(), editing.original);
        QCOMPARE(editing.mirror()->storageText(0, editing.display()->characterCount() - 1), editing.original);
        while (undo->canRedo())
            QTest::keyClick(&editing.view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(editing.storage.toRawText(), edited);
        editing.verifyExact("undone and redone");
    }

    // Left and Right cross a join in one press; a selection across one copies the text's characters.
    void movesAndCopiesAcrossJoins_data() { shapes_data(); }
    void movesAndCopiesAcrossJoins()
    {
        QFETCH(QString, text);
        MirroredEditing editing(text);
        const int join = editing.join(0);
        editing.caretAtDisplay(join);
        const int at = editing.storageCaret();
        QTest::keyClick(&editing.view, Qt::Key_Right);
        QVERIFY(editing.storageCaret() > at);
        const int right = editing.storageCaret();
        QTest::keyClick(&editing.view, Qt::Key_Left);
        QCOMPARE(editing.storageCaret(), at);
        QTest::keyClick(&editing.view, Qt::Key_Left);
        QVERIFY(editing.storageCaret() < at);

        editing.caretAtDisplay(join - 5);
        const int from = editing.storageCaret();
        for (int i = 0; i < 10; ++i)
            QTest::keyClick(&editing.view, Qt::Key_Right, Qt::ShiftModifier);
        const int to = editing.mirror()->toStorage(editing.view.textCursor().position());
        QVERIFY(to > from);
        QApplication::clipboard()->clear();
        editing.view.copy();
        QString expected = editing.original.mid(from, to - from);
        expected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        QCOMPARE(QApplication::clipboard()->text(), expected);
        Q_UNUSED(right);
    }

    // A paste that makes a paragraph longer than a piece is cut, in an editor that was not mirrored
    // and in one that is; undone, the text is the one before.
    void pastedLongRunsAreCut_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("1 Mi word into a short text") << QStringLiteral("ab\ncd") << softLetters(1 << 20);
        QTest::newRow("1 Mi word into a long word") << softLetters(40000) << softLetters(1 << 20);
        QTest::newRow("lines with a long word into a short text")
            << QStringLiteral("x") << QStringLiteral("one\n") + softLetters(70000) + QStringLiteral("\ntwo");
    }
    void pastedLongRunsAreCut()
    {
        QFETCH(QString, before);
        QFETCH(QString, pasted);
        MirroredEditing editing(before);
        QCOMPARE(editing.mirror() != nullptr, before.size() > kSoftPiece);
        const int at = 1;
        editing.view.placeCaret(at);
        auto *data = new QMimeData;
        data->setText(pasted);
        QApplication::clipboard()->setMimeData(data);
        editing.view.paste();
        QVERIFY(editing.mirror());
        editing.insertIntoReference(at, pasted);
        editing.verifyExact("pasted");
        QCOMPARE(editing.view.selectionStart(), at + pasted.size());
        QTest::keyClick(&editing.view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editing.storage.toRawText(), editing.original);
        QTest::keyClick(&editing.view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        editing.verifyExact("redone");
    }

    // A long plain text turned into rich text leaves the pieces: the rich text is shown with Qt's
    // own layout (the storage's inert one gone); undone, the long text is back, byte for byte.
    void richTextLeavesThePieces()
    {
        WorkerPool pool{QStringLiteral("tst-softparagraphs-rich"), 1};
        ClipboardTextPreview preview(pool);
        preview.resize(500, 400);
        preview.show();
        const QString text = softLetters(100000);
        test::FakeTextBuffer buffer(text, false);
        preview.setEditingEnabled(true);
        preview.setBuffer(&buffer);
        ClipboardPreviewTextView *const view = preview.textView();
        QVERIFY(view->mirror());
        const QString original = buffer.document()->toRawText();

        buffer.replaceContent(QStringLiteral("<p><b>rich</b> text</p>"), true);
        QVERIFY(!view->mirror());
        QCOMPARE(view->document(), buffer.document());
        QAbstractTextDocumentLayout *const layout = buffer.document()->documentLayout();
        QVERIFY(!qobject_cast<LazyTextLayout *>(layout));
        QVERIFY(layout->documentSize().height() > 0);
        QCOMPARE(buffer.document()->toPlainText(), QStringLiteral("rich text"));

        view->undoStack()->undo();
        QCOMPARE(buffer.document()->toRawText(), original);
        QVERIFY(!buffer.isRichText());
        view->undoStack()->redo();
        QCOMPARE(buffer.document()->toPlainText(), QStringLiteral("rich text"));
    }
};

QTEST_MAIN(TestSoftParagraphs)
#include "tst_softparagraphs.moc"
