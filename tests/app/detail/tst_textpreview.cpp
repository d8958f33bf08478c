// The text preview: renders on a worker applied only while still the newest, what is laid out
// bounded whatever the content (nested tables, a huge word or paragraph), equal content never
// rendered again, an appearance change rendering again with selection and scroll kept, concealed
// copies, and editing a buffer's document (configuration, images refused, focus requests, undo
// that never reaches a previous buffer, a conversion undone in one step).
#include "app/detail/ClipboardTextPreview.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/PanelStyle.h"
#include "platform/richtext/DisplayBounds.h"
#include "platform/richtext/RichText.h"
#include "support/FakeTextBuffer.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QtTest>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

using namespace lumetra;
using namespace lumetra::test;
using Content = ClipboardTextPreviewContent;

namespace {

// Renders that end when the test releases them, by their plain text.
class RenderGates {
public:
    // The returned function holds a pointer to this object, so the gates have to outlive every
    // render started through it. Both tests that use them release each key they hand out and drain
    // the pool before they return.
    ClipboardPreviewTextView::Renderer renderer()
    {
        // The stop token is left unnamed and unread, so a superseded render still waits for its
        // key and still returns a result. That is what lets a test make an older render finish
        // last.
        return [this](const Content &content, const PreviewAppearance &appearance,
                      const ClipboardTextRendering::Fonts &fonts, std::stop_token) {
            const QString key = keyOf(content);
            std::unique_lock lock(m_mutex);
            // Counted before the wait, so started() reaching 2 means that two renders have begun
            // and stand at their gates, or are about to.
            ++m_started;
            // Released keys are not taken out of the set again. A key released before its render
            // starts lets that render straight through, and the predicate also covers spurious
            // wake-ups.
            m_changed.wait(lock, [&] { return m_released.count(key) > 0; });
            // Rendering happens outside the lock, so release() and started() on the test's thread
            // do not have to wait for it.
            lock.unlock();
            return ClipboardTextRendering::makeResult(content, appearance, fonts);
        };
    }
    void release(const QString &key)
    {
        std::lock_guard lock(m_mutex);
        m_released.insert(key);
        // Renders waiting for different keys share one condition variable. Waking a single waiter
        // could pick one whose key is still held back and leave the released one asleep.
        m_changed.notify_all();
    }
    int started()
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

private:
    // Contents are told apart by their plain text alone, so two with equal text share a gate.
    // Content that holds neither alternative makes std::get throw.
    static QString keyOf(const Content &content)
    {
        if (const auto *plain = std::get_if<Content::PlainText>(&content.value))
            return plain->text;
        return std::get<Content::AttributedText>(content.value).text.plainText();
    }

    // Guards m_released and m_started, which the workers and the test's thread both use.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<QString> m_released;
    int m_started = 0;
};

Content plain(const QString &text, ClipboardFontDesign design = ClipboardFontDesign::standard)
{
    return Content::plainText(text, QColor(Qt::darkBlue), design);
}

QString lines(const QString &word, int count)
{
    QStringList result;
    for (int i = 0; i < count; ++i)
        result << QStringLiteral("%1 line %2").arg(word).arg(i);
    return result.join(QLatin1Char('\n'));
}

// A rich document of coloured runs, long enough to scroll.
Content richContent(int paragraphs)
{
    // Each turn of the loop writes a black run and a red one, and the newline in the red run
    // starts the next paragraph. Paragraph 0 takes 12 + 7 = 19 characters, and the document ends
    // in an empty paragraph.
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    QTextCharFormat black, red;
    black.setForeground(QColor(Qt::black));
    red.setForeground(QColor(Qt::red));
    for (int i = 0; i < paragraphs; ++i) {
        cursor.insertText(QStringLiteral("Paragraph %1 ").arg(i), black);
        cursor.insertText(QStringLiteral("in red\n"), red);
    }
    return Content::attributedText(SharedRichTextDocument(std::move(document)), true);
}

QPalette darkPalette()
{
    // The constructor derives the other roles from one colour; the four set below are fixed. Base
    // (0x1e) differs from Window (0x24), so a test can tell which of the two a page was painted
    // with.
    QPalette palette(QColor(0x24, 0x24, 0x27));
    palette.setColor(QPalette::Window, QColor(0x24, 0x24, 0x27));
    palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xea));
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xea));
    return palette;
}

// Lets the resumptions of finished worker calls run.
void drain(WorkerPool &pool)
{
    // The order matters: once the workers are done, whatever they posted to this thread is already
    // queued. The passes below then deliver it, and repeating them gives a resumption that posts
    // further events a chance to have those handled too.
    pool.waitForDone();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

SharedRichTextDocument sharedRead(const QByteArray &bytes, richtext::DocumentType type)
{
    // The document and its characters are moved out of `read`, while `complete` is only read. They
    // are separate members, so the order in which the arguments are evaluated makes no difference.
    richtext::DisplayDocument read = richtext::readDisplayDocument(bytes, type);
    return SharedRichTextDocument(std::move(read.document), std::move(read.characters), read.complete);
}

// How deep tables are nested in `frame` (a table in a cell of a table is 2).
int tableNesting(QTextFrame *frame)
{
    // Takes the deepest child and adds one if this frame is itself a table, so siblings do not add
    // up: two tables side by side give 1. The root frame is no table and adds nothing.
    int deepest = 0;
    for (QTextFrame *child : frame->childFrames())
        deepest = std::max(deepest, tableNesting(child));
    return deepest + (qobject_cast<QTextTable *>(frame) ? 1 : 0);
}

QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a QBuffer has no file name whose suffix could tell it. The
    // buffer must already be open for writing, or nothing is saved.
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestTextPreview : public QObject {
    Q_OBJECT
private:
    // Shared by the tests of this class. aLateRenderIsDropped() holds two renders at their gates
    // at once, so the pool has to run at least two calls side by side or that test would wait in
    // vain.
    WorkerPool m_pool{QStringLiteral("tst-preview"), 3};

private Q_SLOTS:
    // Qt Test calls this after every test function and data row. A worker call still under way is
    // finished here, so its resumption does not run in the middle of the next test.
    void cleanup() { drain(m_pool); }

    void plainTextTakesItsDesignAtTheBodySize_data()
    {
        // The design travels as an int and is cast back in the test, so the enum needs no meta
        // type registration.
        QTest::addColumn<int>("design");
        QTest::addColumn<bool>("fixedPitch");
        QTest::newRow("default") << int(ClipboardFontDesign::standard) << false;
        QTest::newRow("rounded has none: default") << int(ClipboardFontDesign::rounded) << false;
        QTest::newRow("monospaced") << int(ClipboardFontDesign::monospaced) << true;
    }
    void plainTextTakesItsDesignAtTheBodySize()
    {
        QFETCH(int, design);
        QFETCH(bool, fixedPitch);
        const ClipboardTextRendering::Fonts fonts = ClipboardTextRendering::Fonts::current();
        const ClipboardTextRendering::Result result = ClipboardTextRendering::makeResult(
            plain(QStringLiteral("one\ntwo"), ClipboardFontDesign(design)), PreviewAppearance(), fonts);
        QVERIFY(!result.background);
        QCOMPARE(result.text->toPlainText(), QStringLiteral("one\ntwo"));
        QTextCursor cursor(result.text.get());
        // In "one\ntwo" the t has index 4, so position 5 stands right behind it, and charFormat()
        // gives the format of the character before the cursor. The checks below therefore look at
        // the second paragraph, which shows that the format reaches past the first.
        cursor.setPosition(5);
        const QTextCharFormat format = cursor.charFormat();
        QCOMPARE(format.foreground().color(), QColor(Qt::darkBlue));
        const QFont font = format.font();
        QCOMPARE(panel::pixelSize(font), panel::pixelSize(fonts.body));
        QCOMPARE(font.families(), fixedPitch ? fonts.fixed.families() : fonts.body.families());
        // A QObject without a thread can be pulled by whichever thread takes it over. Had the
        // document stayed with the worker's thread, the GUI thread could not move it to itself.
        QVERIFY(result.text->thread() == nullptr);
    }

    // Whatever the content, what the preview lays out on the GUI thread is bounded: tables nested
    // deeper than five levels are shown as their text, a paragraph up to the paragraph bound and
    // then an ellipsis, and no run longer than the run bound goes without a place to break. The
    // content itself stays whole.
    void everyShapeIsShownWithinTheLayoutBounds_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("depth");
        // Depths 5 and 6 stand on either side of the nesting bound: the first keeps its tables,
        // the second loses them. 18 and 30 lie far beyond it.
        for (const int depth : {2, 5, 6, 18, 30})
            QTest::addRow("html, tables %d deep", depth) << "html"
                                                         << "tables" << depth;
        QTest::newRow("rtf, tables 30 deep") << "rtf"
                                             << "tables" << 30;
        QTest::newRow("plain, tables 30 deep") << "plain"
                                               << "tables" << 30;
        // Crosses the three formats with the two long shapes, which makes six rows. Depth is 0
        // there because only the "tables" shape reads it.
        for (const QString format : {"html", "rtf", "plain"}) {
            for (const QString shape : {"word", "paragraph"})
                QTest::addRow("%s, 1 Mi %s", qPrintable(format), qPrintable(shape)) << format << shape << 0;
        }
    }
    void everyShapeIsShownWithinTheLayoutBounds()
    {
        using namespace richtext::displaybounds;
        QFETCH(QString, format);
        QFETCH(QString, shape);
        QFETCH(int, depth);

        // 1,048,576 characters. This has to exceed maxShownParagraph, since the long shapes are
        // expected to end in the ellipsis.
        const qsizetype size = 1 << 20;
        QString text;
        if (shape == "word") {
            // Without a single blank, so the only places to break are those the preview inserts.
            text = QString(size, QLatin1Char('w'));
        } else if (shape == "paragraph") {
            // Grows by 6 characters a turn to 174,763 words or 1,048,578 characters; truncating
            // takes the last two away. The text then ends in "lore", not in a blank that reading
            // it as HTML might drop.
            while (text.size() < size)
                text += QStringLiteral("lorem ");
            text.truncate(size);
        }
        // Final for the plain long shapes. The rich ones and the tables replace it below; for
        // tables `text` is still empty here.
        Content content = plain(text);
        if (shape == "tables") {
            // Opens the tables first and closes them afterwards, so each one lies in the cell of
            // the one before, next to that cell's "level n" text.
            QString html;
            for (int level = 1; level <= depth; ++level)
                html += QStringLiteral("<table border=\"1\"><tr><td>level %1 ").arg(level);
            for (int level = 1; level <= depth; ++level)
                html += QStringLiteral("</td></tr></table>");
            // \itap gives the nesting level and \cellx the right edge of the cell. The edge moves
            // in by 100 a level, from 8900 at level 1 to 6000 at level 30, so it stays positive.
            // The closing words follow from the innermost level outwards.
            QByteArray rtf = "{\\rtf1\\ansi ";
            for (int level = 1; level <= depth; ++level)
                rtf += "\\trowd\\itap" + QByteArray::number(level) + "\\cellx" +
                       QByteArray::number(9000 - level * 100) + "\\intbl level " + QByteArray::number(level) + " ";
            for (int level = depth; level >= 1; --level)
                rtf += "\\nestcell\\nestrow\\cell\\row ";
            rtf += "}";
            // The plain row takes the HTML source itself as its text. Its tags are ordinary
            // characters there, so no table may appear.
            content = format == "html"
                          ? Content::attributedText(sharedRead(html.toUtf8(), richtext::DocumentType::html), true)
                      : format == "rtf" ? Content::attributedText(sharedRead(rtf, richtext::DocumentType::rtf), true)
                                        : plain(html);
        } else if (format == "html") {
            content =
                Content::attributedText(sharedRead("<p>" + text.toUtf8() + "</p>", richtext::DocumentType::html), true);
        } else if (format == "rtf") {
            content = Content::attributedText(
                sharedRead("{\\rtf1\\ansi " + text.toUtf8() + "}", richtext::DocumentType::rtf), true);
        }
        // Taken before the preview sees the content; read again the same way at the end to show
        // that rendering left it alone.
        const QString source = std::holds_alternative<Content::PlainText>(content.value)
                                   ? std::get<Content::PlainText>(content.value).text
                                   : std::get<Content::AttributedText>(content.value).text.plainText();

        ClipboardTextPreview preview(m_pool);
        preview.resize(400, 300);
        preview.show();
        preview.setContent(content);
        ClipboardPreviewTextView *view = preview.textView();
        // Allows a minute where QTRY_COMPARE gives up after five seconds, since the large shapes
        // take longer to render. The count must be exactly 1: one content, one render.
        QTRY_COMPARE_WITH_TIMEOUT(view->appliedRenderCount(), 1, 60000);
        const QTextDocument *shown = view->document();

        qsizetype longestParagraph = 0, longestRun = 0;
        for (QTextBlock block = shown->begin(); block.isValid(); block = block.next()) {
            const QString paragraph = block.text();
            // The breaks the preview inserts do not count towards the paragraph's length, because
            // they are not part of the content.
            longestParagraph = std::max(longestParagraph, paragraph.size() - paragraph.count(QChar(insertedBreak)));
            qsizetype run = 0;
            for (const QChar c : paragraph) {
                // A blank or an inserted break ends the run. With | for an inserted break,
                // "ww|www" counts 1, 2, 0, 1, 2, 3, so the longest run is 3.
                run = c.isSpace() || c == QChar(insertedBreak) ? 0 : run + 1;
                longestRun = std::max(longestRun, run);
            }
        }
        // The one character above the bound is the ellipsis.
        QVERIFY2(longestParagraph <= maxShownParagraph + 1, qPrintable(QString::number(longestParagraph)));
        // A run cut at the paragraph bound may end in the ellipsis.
        QVERIFY2(longestRun <= maxUnbrokenRun + 1, qPrintable(QString::number(longestRun)));
        // Without the inserted breaks the shown text can be compared with the source character by
        // character.
        const QString shownText = shown->toPlainText().remove(QChar(insertedBreak));

        if (shape == "tables") {
            // Past the bound no table is left, not even the outer five: depth 5 gives 5, depth 6
            // gives 0. The RTF and plain rows expect none either.
            const int expected = format == "html" && depth <= 5 ? depth : 0;
            QCOMPARE(tableNesting(shown->rootFrame()), expected);
            // The innermost text is the one a cut would lose first, so finding it shows that
            // flattening kept the text.
            QVERIFY(shownText.contains(QStringLiteral("level %1").arg(depth)));
        } else {
            // The beginning, up to the bound, then the ellipsis.
            const QString paragraph = shownText.trimmed();
            QCOMPARE(paragraph.size(), maxShownParagraph + 1);
            QVERIFY(paragraph.endsWith(QChar(ellipsis)));
            // chopped(1) takes the ellipsis off; what remains must be a true beginning of the
            // source, with nothing altered on the way.
            QVERIFY(source.trimmed().startsWith(paragraph.chopped(1)));
        }
        // What the entry holds is untouched by what the preview shows.
        const QString after = std::holds_alternative<Content::PlainText>(content.value)
                                  ? std::get<Content::PlainText>(content.value).text
                                  : std::get<Content::AttributedText>(content.value).text.plainText();
        QCOMPARE(after, source);
        // Makes sure the reader took in the full length. If it had cut the text itself, the bounds
        // above would hold without the preview doing anything.
        if (shape != "tables")
            QVERIFY(source.size() >= size);
    }

    void aLateRenderIsDropped()
    {
        // Declared before the preview, so it is destroyed after it.
        RenderGates gates;
        ClipboardTextPreview preview(m_pool, gates.renderer());
        ClipboardPreviewTextView *view = preview.textView();
        preview.setContent(plain(QStringLiteral("first")));
        // The first render must have begun before the content changes. Otherwise it might be
        // dropped before it starts, and no late result would exist.
        QTRY_COMPARE(gates.started(), 1);
        preview.setContent(plain(QStringLiteral("second")));
        QTRY_COMPARE(gates.started(), 2);

        gates.release(QStringLiteral("second"));
        QTRY_COMPARE(view->appliedRenderCount(), 1);
        QCOMPARE(view->toPlainText(), QStringLiteral("second"));
        gates.release(QStringLiteral("first"));
        // A plain wait for a count of 1 would succeed at once, as it is 1 already. Draining first
        // gives the late result its chance to arrive, and only then do the checks mean something.
        drain(m_pool);
        QCOMPARE(view->appliedRenderCount(), 1);
        QCOMPARE(view->toPlainText(), QStringLiteral("second"));
    }

    void editingWhileARenderRunsKeepsTheEditorsText()
    {
        RenderGates gates;
        ClipboardTextPreview preview(m_pool, gates.renderer());
        preview.setContent(plain(QStringLiteral("preview")));
        QTRY_COMPARE(gates.started(), 1);
        FakeTextBuffer buffer(QStringLiteral("mine"), false);
        // The render is still held at its gate, so the view switches from preview to editing with
        // a result outstanding.
        preview.setBuffer(&buffer);
        QVERIFY(!preview.textView()->source());
        gates.release(QStringLiteral("preview"));
        drain(m_pool);
        QCOMPARE(preview.textView()->appliedRenderCount(), 0);
        // Compares the pointers: the view edits the buffer's own document, not a copy, so a late
        // result applied here would overwrite what the user is editing.
        QCOMPARE(preview.textView()->document(), buffer.document());
        QCOMPARE(buffer.document()->toPlainText(), QStringLiteral("mine"));
    }

    void equalContentIsNotRenderedAgainNewContentStartsAtTheTop()
    {
        ClipboardTextPreview preview(m_pool);
        preview.resize(300, 150);
        preview.show();
        ClipboardPreviewTextView *view = preview.textView();
        preview.setContent(plain(lines(QStringLiteral("first"), 300)));
        QTRY_COMPARE(view->appliedRenderCount(), 1);
        QTextCursor selection(view->document());
        selection.setPosition(40);
        selection.setPosition(60, QTextCursor::KeepAnchor);
        view->setTextCursor(selection);
        // A scroll bar clamps setValue() to its maximum, so the document has to be laid out far
        // enough before 100 can be set.
        QTRY_VERIFY(view->verticalScrollBar()->maximum() > 100);
        view->verticalScrollBar()->setValue(100);

        // The generation shows whether a render was requested, the applied count whether one
        // arrived. Both must stand still for equal content, even though it comes as a newly built
        // object.
        const int generation = view->renderGeneration();
        preview.setContent(plain(lines(QStringLiteral("first"), 300)));
        drain(m_pool);
        QCOMPARE(view->renderGeneration(), generation);
        QCOMPARE(view->appliedRenderCount(), 1);
        QCOMPARE(view->textCursor().selectionStart(), 40);
        QCOMPARE(view->verticalScrollBar()->value(), 100);

        preview.setContent(plain(lines(QStringLiteral("second"), 300)));
        QTRY_COMPARE(view->appliedRenderCount(), 2);
        QCOMPARE(view->textCursor().position(), 0);
        QVERIFY(!view->textCursor().hasSelection());
        QCOMPARE(view->verticalScrollBar()->value(), 0);
        // Plain text draws no page.
        QVERIFY(!view->pageColor());
        QVERIFY(!view->viewport()->autoFillBackground());
    }

    void anAppearanceChangeRendersAgainKeepingSelectionAndScroll()
    {
        ClipboardTextPreview preview(m_pool);
        preview.resize(300, 150);
        preview.setInset(QSizeF(8, 8));
        preview.show();
        ClipboardPreviewTextView *view = preview.textView();
        preview.setContent(richContent(200));
        QTRY_COMPARE(view->appliedRenderCount(), 1);
        QVERIFY(view->pageColor());
        const QColor lightPage = *view->pageColor();
        // In a light palette this asks nothing. In a dark one the page must still be light.
        QVERIFY(!panel::isDark(view->viewport()->palette()) || lightPage.lightnessF() > 0.5);
        QTextCursor selection(view->document());
        // With 19 characters a paragraph, 100 lies in paragraph 5 and 130 in the red run of
        // paragraph 6, so the selection crosses colours and paragraphs.
        selection.setPosition(100);
        selection.setPosition(130, QTextCursor::KeepAnchor);
        view->setTextCursor(selection);
        QTRY_VERIFY(view->verticalScrollBar()->maximum() > 400);
        view->verticalScrollBar()->setValue(400);

        preview.setPalette(darkPalette());
        QTRY_COMPARE(view->appliedRenderCount(), 2);
        // The page takes the palette's Base, not its Window colour, although richContent() writes
        // black text. An editor behaves differently: richTextInADarkPalette() expects a light page
        // under black text.
        QCOMPARE(*view->pageColor(), QColor(0x1e, 0x1e, 0x1e));
        QCOMPARE(view->viewport()->palette().color(QPalette::Base), QColor(0x1e, 0x1e, 0x1e));
        // Anchor and position are checked apart, so a selection restored the other way round would
        // fail.
        QCOMPARE(view->textCursor().anchor(), 100);
        QCOMPARE(view->textCursor().position(), 130);
        QCOMPARE(view->verticalScrollBar()->value(), 400);
    }

    void copiesOfASecureEntryAreConcealed_data()
    {
        QTest::addColumn<bool>("concealed");
        QTest::newRow("secure entry") << true;
        QTest::newRow("other entry") << false;
    }
    void copiesOfASecureEntryAreConcealed()
    {
        QFETCH(bool, concealed);
        ClipboardTextPreview preview(m_pool);
        preview.setConcealed(concealed);
        preview.setContent(plain(QStringLiteral("secret words")));
        QTRY_COMPARE(preview.textView()->appliedRenderCount(), 1);
        preview.textView()->selectAll();
        preview.textView()->copy();
        const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
        QVERIFY(copied);
        QCOMPARE(copied->text(), QStringLiteral("secret words"));
        const QStringList formats = copied->formats();
        // The markers tell clipboard managers not to keep or show the text. A secure entry must
        // carry the three of them and another entry none; the text itself can be pasted in both
        // cases.
        for (const char *marker :
             {"org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType", "x-kde-passwordManagerHint"})
            QCOMPARE(formats.contains(QLatin1String(marker)), concealed);
        if (concealed)
            QCOMPARE(copied->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    }

    // In a dark palette rich text follows the palette unless its own text colours need a light
    // page; that page is drawn behind the text only, not down the whole view.
    void richTextInADarkPalette_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("lightPage");
        // The last row is the only one with a dark colour of its own, which would be unreadable on
        // the dark field.
        QTest::newRow("no colours of its own") << QStringLiteral("<b>bold</b> text") << false;
        QTest::newRow("a light colour") << QStringLiteral("<span style=\"color:#ffd080\">warm</span>") << false;
        QTest::newRow("black text") << QStringLiteral("<span style=\"color:#000000\">black</span> text") << true;
    }
    void richTextInADarkPalette()
    {
        QFETCH(QString, html);
        QFETCH(bool, lightPage);
        QWidget window;
        QPalette dark;
        const QColor field(0x24, 0x24, 0x27), text(0xe8, 0xe8, 0xea);
        // Window, Base and Button share one colour, so a pixel that differs from it behind the
        // text can only come from a page of its own.
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
            dark.setColor(role, field);
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            dark.setColor(role, text);
        window.setPalette(dark);
        auto *layout = new QVBoxLayout(&window);
        auto *preview = new ClipboardTextPreview(m_pool, &window);
        layout->addWidget(preview);
        window.resize(400, 300);
        // Declared after the window, so it is destroyed first, while the preview still shows it.
        // aBufferThatGoesUnbindsItself() covers that order.
        FakeTextBuffer rich(html, true);
        preview->setBuffer(&rich);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ClipboardPreviewTextView *view = preview->textView();
        QCOMPARE(view->editsOnLightPage(), lightPage);
        QCOMPARE(panel::isDark(view->palette()), !lightPage);
        // As the window shows it: what the viewport leaves unpainted is the window's.
        const QImage image = window.grab().toImage();
        // The grab covers the whole window, so the viewport's corner is mapped into window
        // coordinates before pixels are picked.
        const QRect viewport(view->viewport()->mapTo(&window, QPoint()), view->viewport()->size());
        // Below the text: the window's colour either way.
        QCOMPARE(image.pixelColor(viewport.center().x(), viewport.bottom() - 4).rgb(), field.rgb());
        // Behind the text (right of its end on the first line): white only on the light page.
        const QColor behind = image.pixelColor(viewport.right() - 10, viewport.top() + 6);
        QCOMPARE(behind.rgb(), lightPage ? QColor(Qt::white).rgb() : field.rgb());
    }

    void editingIsConfiguredForRichOrPlainText()
    {
        ClipboardTextPreview preview(m_pool);
        ClipboardPreviewTextView *view = preview.textView();
        FakeTextBuffer rich(QStringLiteral("<b>bold</b> text"), true);
        preview.setBuffer(&rich);
        // The binding is known on both sides: the buffer names the view that edits it. The cast
        // gives QCOMPARE two pointers of one type.
        QCOMPARE(rich.textView(), static_cast<ClipboardTextEditingView *>(view));
        QVERIFY(view->acceptRichText());
        QVERIFY(!view->isReadOnly());
        // Rich text without colours of its own follows the palette: no page of its own.
        QVERIFY(!view->editsOnLightPage());
        QVERIFY(!view->viewport()->autoFillBackground());
        QCOMPARE(view->accessibleName(), QStringLiteral("Edit text content"));

        FakeTextBuffer plainBuffer(QStringLiteral("plain"), false);
        preview.setBuffer(&plainBuffer);
        // Binding another buffer lets go of the previous one without a setBuffer(nullptr) in
        // between.
        QCOMPARE(rich.textView(), nullptr);
        QVERIFY(!view->acceptRichText());
        QCOMPARE(plainBuffer.document()->defaultFont(), panel::bodyFont());
        QCOMPARE(view->font(), panel::bodyFont());
        QVERIFY(!view->viewport()->autoFillBackground());

        // A disabled editor shows its text selectable, not editable.
        preview.setEditingEnabled(false);
        QVERIFY(view->isReadOnly());
        QVERIFY(view->textInteractionFlags() & Qt::TextSelectableByMouse);

        // Back to a preview: the buffer is let go and its document stays untouched.
        preview.setBuffer(nullptr);
        QCOMPARE(plainBuffer.textView(), nullptr);
        QVERIFY(view->document() != plainBuffer.document());
        QCOMPARE(plainBuffer.document()->toPlainText(), QStringLiteral("plain"));
    }

    void aRichEditorRefusesImages()
    {
        ClipboardTextPreview preview(m_pool);
        ClipboardPreviewTextView *view = preview.textView();
        FakeTextBuffer rich(QStringLiteral("start"), true);
        preview.setBuffer(&rich);
        view->moveCursor(QTextCursor::End);

        // The clipboard takes ownership of the QMimeData, so it is created with new and not
        // deleted here.
        auto *image = new QMimeData;
        image->setImageData(QImage(4, 4, QImage::Format_ARGB32));
        QGuiApplication::clipboard()->setMimeData(image);
        view->paste();
        QCOMPARE(rich.document()->toPlainText(), QStringLiteral("start"));

        auto *html = new QMimeData;
        // Two letters groups around an inline image: the text must be pasted and the image left
        // out, so the paste as a whole is not refused.
        html->setHtml(QStringLiteral("<p>one<img src=\"data:image/png;base64,%1\">two</p>")
                          .arg(QString::fromLatin1(pngBytes().toBase64())));
        html->setText(QStringLiteral("onetwo"));
        QGuiApplication::clipboard()->setMimeData(html);
        view->paste();
        QVERIFY(rich.document()->toPlainText().contains(QStringLiteral("onetwo")));
        // A QTextDocument holds an inline image as one U+FFFC character, so finding none in the
        // raw text shows that no image got in.
        QVERIFY(!rich.document()->toRawText().contains(QChar::ObjectReplacementCharacter));
    }

    void focusRequestsAreActedOnOncePerValue()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *other = new QLineEdit(&window);
        auto *preview = new ClipboardTextPreview(m_pool, &window);
        layout->addWidget(other);
        layout->addWidget(preview);
        FakeTextBuffer buffer(QStringLiteral("text"), false);
        preview->setInitiallyFocused(true);
        preview->setFocusRequest(1);
        preview->setBuffer(&buffer);
        // Not in a window yet: the request waits for it.
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(preview->textView()->hasFocus());

        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        // Changes the preview without a new request value. The two event passes let a focus change
        // run if one was queued; the focus must stay where the user put it.
        preview->setConcealed(true);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(other->hasFocus());

        preview->setFocusRequest(2);
        QTRY_VERIFY(preview->textView()->hasFocus());

        // Another buffer acts on the same value again.
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        // The request value is still 2, so only the change of buffer can bring the focus back.
        FakeTextBuffer second(QStringLiteral("second"), false);
        preview->setBuffer(&second);
        QTRY_VERIFY(preview->textView()->hasFocus());
    }

    void undoNeverReachesThePreviousBuffer()
    {
        ClipboardTextPreview preview(m_pool);
        ClipboardPreviewTextView *view = preview.textView();
        FakeTextBuffer first(QStringLiteral("alpha"), false);
        FakeTextBuffer second(QStringLiteral("beta"), false);
        preview.setBuffer(&first);
        view->moveCursor(QTextCursor::End);
        QTest::keyClicks(view, QStringLiteral("x"));
        QCOMPARE(first.document()->toPlainText(), QStringLiteral("alphax"));
        // One key makes one command. This also proves that there was something to undo before the
        // buffers change.
        QCOMPARE(view->undoStack()->count(), 1);

        preview.setBuffer(&second);
        QCOMPARE(view->undoStack()->count(), 0);
        // Sent as a key press, the way a user would undo, so the view's own key handling is
        // covered and not just its empty stack.
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(first.document()->toPlainText(), QStringLiteral("alphax"));
        QCOMPARE(second.document()->toPlainText(), QStringLiteral("beta"));
    }

    void aConversionIsOneUndoStepAfterTheTyping()
    {
        ClipboardTextPreview preview(m_pool);
        ClipboardPreviewTextView *view = preview.textView();
        FakeTextBuffer buffer(QStringLiteral("<b>bold</b> text"), true);
        preview.setBuffer(&buffer);
        view->moveCursor(QTextCursor::End);
        QTest::keyClicks(view, QStringLiteral("!"));
        QCOMPARE(buffer.document()->toPlainText(), QStringLiteral("bold text!"));

        // At this point the caret stands at 10, behind "bold text!". The new text has 5
        // characters, so the caret has to come back to 5.
        buffer.replaceContent(QStringLiteral("plain"), false);
        QVERIFY(!buffer.isRichText());
        QVERIFY(!view->acceptRichText());
        // The caret sits at the old start, or at the end of a shorter text.
        QCOMPARE(view->textCursor().position(), 5);
        QVERIFY(!view->textCursor().hasSelection());
        QCOMPARE(view->undoStack()->undoText(), QStringLiteral("Convert to Plain Text"));

        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(buffer.document()->toPlainText(), QStringLiteral("bold text!"));
        QVERIFY(buffer.isRichText());
        QVERIFY(view->acceptRichText());
        // The second undo takes back only the "!", which shows that typing and conversion were not
        // merged into one step.
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(buffer.document()->toPlainText(), QStringLiteral("bold text"));
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(buffer.document()->toPlainText(), QStringLiteral("bold text!"));
    }

    void anAttachKeepsTheCaretWithinTheNewText()
    {
        ClipboardTextPreview preview(m_pool);
        ClipboardPreviewTextView *view = preview.textView();
        FakeTextBuffer longer(QStringLiteral("a rather long text"), false);
        FakeTextBuffer shorter(QStringLiteral("abc"), false);
        preview.setBuffer(&longer);
        view->placeCaret(10);
        // The caret's position is carried from one buffer to the next and limited to the new
        // length: 10 becomes 3 in "abc".
        preview.setBuffer(&shorter);
        QCOMPARE(view->textCursor().position(), 3);
        view->placeCaret(1);
        preview.setBuffer(&longer);
        // The caret comes from the view, not from a memory of this buffer: it stood at 10 here
        // before, and is now at the 1 last used in the other text.
        QCOMPARE(view->textCursor().position(), 1);
    }

    void aBufferThatGoesUnbindsItself()
    {
        ClipboardTextPreview preview(m_pool);
        auto *buffer = new FakeTextBuffer(QStringLiteral("short-lived"), false);
        preview.setBuffer(buffer);
        QCOMPARE(preview.textView()->document(), buffer->document());
        // Deletes the buffer, and its document, while the view still shows it. The view has to end
        // up with a document of its own, empty and not in editing state.
        delete buffer;
        QVERIFY(preview.textView()->document());
        QVERIFY(!preview.textView()->isEditingStorage());
        QCOMPARE(preview.textView()->toPlainText(), QString());
    }
};

// Creates the application object and runs the slots. The .moc file is included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTextPreview)
#include "tst_textpreview.moc"
