// test-labels: gui
// The lazy plain-text layout in a text view: only the paragraphs on screen or reached by the cursor
// are laid out, whatever the document's length; positions, hit tests and the cursor's rectangle
// agree with each other; edits that add and remove paragraphs keep the paragraphs stacked without
// gaps or overlaps; selections and the cursor are drawn.
#include "app/ui/ClipboardTextView.h"
#include "app/ui/LazyTextLayout.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace lumetra;

namespace {

QString manyLines(int characters)
{
    const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog, line of a long text.\n");
    QString text;
    while (text.size() < characters)
        text += line;
    return text;
}

// A view of the editor's size over a document laid out lazily.
struct LazyView {
    explicit LazyView(const QString &text)
    {
        document.setPlainText(text);
        document.setDocumentLayout(new LazyTextLayout(&document));
        view.setDocument(&document);
        view.resize(400, 300);
        view.show();
        QCoreApplication::processEvents();
    }
    LazyTextLayout *layout() const { return qobject_cast<LazyTextLayout *>(document.documentLayout()); }
    int laidOutCount() const
    {
        int count = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            count += LazyTextLayout::isLaidOut(block) ? 1 : 0;
        return count;
    }
    // Every paragraph laid out starts where the one before it ends, and the document ends with the
    // last one (plus the margin).
    void verifyStacked() const
    {
        const qreal margin = document.documentMargin();
        qreal bottom = margin;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const QRectF rect = layout()->blockBoundingRect(block);
            QCOMPARE(rect.top(), bottom);
            QVERIFY(rect.height() > 0);
            QCOMPARE(rect.height(), block.layout()->boundingRect().height());
            bottom = rect.bottom();
        }
        QCOMPARE(layout()->documentSize().height(), bottom + margin);
    }

    QTextDocument document;
    ClipboardTextView view;
};

} // namespace

class TestLazyTextLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Opening a long text, going to its end and typing there lay out a screen's worth, not the text.
    void laysOutWhatIsShown()
    {
        LazyView shown(manyLines(1000000));
        QVERIFY(shown.document.blockCount() > 15000);
        QVERIFY(shown.document.documentLayout() == shown.layout());
        QVERIFY(LazyTextLayout::isLaidOut(shown.document.firstBlock()));
        const int onScreen = shown.laidOutCount();
        QVERIFY(onScreen > 0 && onScreen < 100);

        shown.view.moveCursor(QTextCursor::End);
        QCoreApplication::processEvents();
        QVERIFY(shown.view.viewport()->rect().contains(shown.view.cursorRect().center()));
        QVERIFY(LazyTextLayout::isLaidOut(shown.document.lastBlock()));
        const QTextBlock middle = shown.document.findBlockByNumber(shown.document.blockCount() / 2);
        QVERIFY(!LazyTextLayout::isLaidOut(middle));

        QTest::keyClicks(&shown.view, QStringLiteral("end"));
        QCoreApplication::processEvents();
        QVERIFY(shown.document.toPlainText().endsWith(QStringLiteral("text.\nend")));
        QVERIFY(!LazyTextLayout::isLaidOut(middle));
        QVERIFY(shown.laidOutCount() < 3 * onScreen);
    }

    // Every position's cursor rectangle hits that position again, in paragraphs of one line, of
    // several wrapped lines, and empty ones, reached from the top and scrolled to.
    void positionsAndHitsAgree_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QTextOption::WrapMode>("wrap");
        const QString wrapped = QStringLiteral("words that wrap over several lines of the view ").repeated(6);
        QTest::newRow("short paragraphs")
            << QStringLiteral("one\ntwo words\n\nthree\tand a tab\n") << QTextOption::WrapAtWordBoundaryOrAnywhere;
        QTest::newRow("wrapped paragraphs")
            << wrapped + QLatin1Char('\n') + wrapped << QTextOption::WrapAtWordBoundaryOrAnywhere;
        QTest::newRow("a word wrapped anywhere") << QString(2000, QLatin1Char('x')) << QTextOption::WrapAnywhere;
    }
    void positionsAndHitsAgree()
    {
        QFETCH(QString, text);
        QFETCH(QTextOption::WrapMode, wrap);
        LazyView shown(text);
        shown.view.setWordWrapMode(wrap);
        QCoreApplication::processEvents();
        const int length = shown.document.characterCount() - 1;
        for (int position = 0; position <= length; ++position) {
            QTextCursor cursor(&shown.document);
            cursor.setPosition(position);
            shown.view.setTextCursor(cursor);
            shown.view.ensureCursorVisible();
            const QRect rect = shown.view.cursorRect();
            QVERIFY(shown.view.viewport()->rect().contains(rect.center()));
            const QPoint hit(rect.left(), rect.center().y());
            QCOMPARE(shown.view.cursorForPosition(hit).position(), position);
        }
        shown.verifyStacked();
    }

    // Paragraphs added, removed and joined, in the middle of a long text and at its ends, then undone
    // and redone: the heights follow each change.
    void editsKeepParagraphsStacked()
    {
        LazyView shown(manyLines(20000));
        const int paragraphs = shown.document.blockCount();
        QTextCursor cursor(&shown.document);
        cursor.setPosition(shown.document.findBlockByNumber(paragraphs / 2).position() + 5);
        cursor.insertText(QStringLiteral("new\nparagraphs\n\nin the middle"));
        QCOMPARE(shown.document.blockCount(), paragraphs + 3);
        shown.verifyStacked();
        // A selection across many paragraphs removed: they join into one.
        cursor.setPosition(shown.document.findBlockByNumber(10).position() + 3);
        cursor.setPosition(shown.document.findBlockByNumber(40).position() + 3, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        QCOMPARE(shown.document.blockCount(), paragraphs + 3 - 30);
        shown.verifyStacked();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("\nlast"));
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(QStringLiteral("first\n"));
        shown.verifyStacked();
        while (shown.document.isUndoAvailable())
            shown.document.undo();
        QCOMPARE(shown.document.toPlainText(), manyLines(20000));
        QCOMPARE(shown.document.blockCount(), paragraphs);
        shown.verifyStacked();
        while (shown.document.isRedoAvailable())
            shown.document.redo();
        QCOMPARE(shown.document.blockCount(), paragraphs + 3 - 30 + 2);
        shown.verifyStacked();
        // The page's width lays everything out again at the new width.
        shown.view.resize(250, 300);
        QCoreApplication::processEvents();
        shown.verifyStacked();
        // Everything removed.
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        QCOMPARE(shown.document.blockCount(), 1);
        shown.verifyStacked();
    }

    // A page size set again to the same width keeps the paragraphs laid out (a view does so when it
    // shows a document; a long paragraph laid out twice costs twice); a new width or font, or an edit,
    // lays them out again from their text.
    void keepsLinesWhileTheirShapeStays()
    {
        LazyView shown(QStringLiteral("first paragraph\n") + QString(5000, QLatin1Char('x')) +
                       QStringLiteral("\nlast"));
        const QTextBlock first = shown.document.firstBlock();
        const QTextBlock word = first.next();
        QVERIFY(LazyTextLayout::isLaidOut(first) && LazyTextLayout::isLaidOut(word));
        const int lines = word.layout()->lineCount();
        QVERIFY(lines > 1);

        shown.document.setPageSize(shown.document.pageSize());
        QVERIFY(LazyTextLayout::isLaidOut(first) && LazyTextLayout::isLaidOut(word));
        QCOMPARE(word.layout()->lineCount(), lines);
        shown.verifyStacked();

        QTextCursor cursor(&shown.document);
        cursor.setPosition(word.position());
        cursor.insertText(QString(500, QLatin1Char('y')));
        shown.document.setPageSize(shown.document.pageSize());
        shown.verifyStacked();
        QCOMPARE(word.layout()->lineAt(word.layout()->lineCount() - 1).textStart() +
                     word.layout()->lineAt(word.layout()->lineCount() - 1).textLength(),
                 word.length() - 1);

        QFont larger = shown.document.defaultFont();
        larger.setPointSizeF(larger.pointSizeF() * 2);
        shown.document.setDefaultFont(larger);
        QVERIFY(!LazyTextLayout::isLaidOut(first) && !LazyTextLayout::isLaidOut(word));
        shown.verifyStacked();
        QVERIFY(word.layout()->lineCount() > lines);

        shown.view.resize(shown.view.width() / 2, shown.view.height());
        QCoreApplication::processEvents();
        QVERIFY(!LazyTextLayout::isLaidOut(word) || word.layout()->lineCount() > 2 * lines);
        shown.verifyStacked();
    }

    // Keys move and select across paragraphs exactly as in a view of Qt's own layout.
    void keysMoveAsWithQtsLayout()
    {
        const QString text = QStringLiteral("first line\nsecond, longer line\n\nfourth\nfifth line");
        LazyView lazy(text);
        QTextDocument plainDocument;
        plainDocument.setPlainText(text);
        ClipboardTextView plain;
        plain.setDocument(&plainDocument);
        plain.resize(lazy.view.size());
        plain.show();
        QCoreApplication::processEvents();
        QVERIFY(!qobject_cast<LazyTextLayout *>(plainDocument.documentLayout()));
        const QList<std::pair<int, Qt::KeyboardModifiers>> keys{
            {Qt::Key_Right, Qt::NoModifier},    {Qt::Key_Down, Qt::ShiftModifier}, {Qt::Key_Down, Qt::ShiftModifier},
            {Qt::Key_Down, Qt::ShiftModifier},  {Qt::Key_Up, Qt::NoModifier},      {Qt::Key_End, Qt::NoModifier},
            {Qt::Key_Right, Qt::NoModifier},    {Qt::Key_Down, Qt::NoModifier},    {Qt::Key_Down, Qt::NoModifier},
            {Qt::Key_End, Qt::ShiftModifier},   {Qt::Key_Up, Qt::ShiftModifier},   {Qt::Key_PageDown, Qt::NoModifier},
            {Qt::Key_PageUp, Qt::ShiftModifier}};
        for (ClipboardTextView *view : {&lazy.view, &plain}) {
            QTextCursor start(view->document());
            start.setPosition(3);
            view->setTextCursor(start);
        }
        for (const auto &[key, modifiers] : keys) {
            QTest::keyClick(&lazy.view, Qt::Key(key), modifiers);
            QTest::keyClick(&plain, Qt::Key(key), modifiers);
            QCOMPARE(lazy.view.textCursor().position(), plain.textCursor().position());
            QCOMPARE(lazy.view.textCursor().anchor(), plain.textCursor().anchor());
        }
        QVERIFY(lazy.view.textCursor().hasSelection());
    }

    // The selection is painted in the highlight colour, and only while there is one.
    void drawsTheSelection()
    {
        LazyView shown(QStringLiteral("some words to select\nand a second paragraph"));
        const QColor highlight = shown.view.palette().color(QPalette::Active, QPalette::Highlight);
        const auto highlighted = [&] {
            const QImage image = shown.view.viewport()->grab().toImage();
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (image.pixelColor(x, y) == highlight)
                        return true;
                }
            }
            return false;
        };
        QVERIFY(!highlighted());
        shown.view.selectAll();
        QVERIFY(highlighted());
    }
};

QTEST_MAIN(TestLazyTextLayout)
#include "tst_lazytextlayout.moc"
