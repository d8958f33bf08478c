// The text preview: renders on a worker applied only while still the newest, equal content never
// rendered again, an appearance change rendering again with selection and scroll kept, concealed
// copies, and editing a buffer's document (configuration, images refused, focus requests, undo
// that never reaches a previous buffer, a conversion undone in one step).
#include "app/detail/ClipboardTextPreview.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/PanelStyle.h"
#include "support/FakeTextBuffer.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QtTest>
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
    ClipboardPreviewTextView::Renderer renderer()
    {
        return [this](const Content &content, const PreviewAppearance &appearance,
                      const ClipboardTextRendering::Fonts &fonts, std::stop_token) {
            const QString key = keyOf(content);
            std::unique_lock lock(m_mutex);
            ++m_started;
            m_changed.wait(lock, [&] { return m_released.count(key) > 0; });
            lock.unlock();
            return ClipboardTextRendering::makeResult(content, appearance, fonts);
        };
    }
    void release(const QString &key)
    {
        std::lock_guard lock(m_mutex);
        m_released.insert(key);
        m_changed.notify_all();
    }
    int started()
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

private:
    static QString keyOf(const Content &content)
    {
        if (const auto *plain = std::get_if<Content::PlainText>(&content.value))
            return plain->text;
        return std::get<Content::AttributedText>(content.value).text.plainText();
    }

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
    pool.waitForDone();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestTextPreview : public QObject {
    Q_OBJECT
private:
    WorkerPool m_pool{QStringLiteral("tst-preview"), 3};

private Q_SLOTS:
    void cleanup() { drain(m_pool); }

    void plainTextTakesItsDesignAtTheBodySize_data()
    {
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
        cursor.setPosition(5);
        const QTextCharFormat format = cursor.charFormat();
        QCOMPARE(format.foreground().color(), QColor(Qt::darkBlue));
        const QFont font = format.font();
        QCOMPARE(panel::pixelSize(font), panel::pixelSize(fonts.body));
        QCOMPARE(font.families(), fixedPitch ? fonts.fixed.families() : fonts.body.families());
        QVERIFY(result.text->thread() == nullptr);
    }

    void aLateRenderIsDropped()
    {
        RenderGates gates;
        ClipboardTextPreview preview(m_pool, gates.renderer());
        ClipboardPreviewTextView *view = preview.textView();
        preview.setContent(plain(QStringLiteral("first")));
        QTRY_COMPARE(gates.started(), 1);
        preview.setContent(plain(QStringLiteral("second")));
        QTRY_COMPARE(gates.started(), 2);

        gates.release(QStringLiteral("second"));
        QTRY_COMPARE(view->appliedRenderCount(), 1);
        QCOMPARE(view->toPlainText(), QStringLiteral("second"));
        gates.release(QStringLiteral("first"));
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
        preview.setBuffer(&buffer);
        QVERIFY(!preview.textView()->source());
        gates.release(QStringLiteral("preview"));
        drain(m_pool);
        QCOMPARE(preview.textView()->appliedRenderCount(), 0);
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
        QTRY_VERIFY(view->verticalScrollBar()->maximum() > 100);
        view->verticalScrollBar()->setValue(100);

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
        QVERIFY(!panel::isDark(view->viewport()->palette()) || lightPage.lightnessF() > 0.5);
        QTextCursor selection(view->document());
        selection.setPosition(100);
        selection.setPosition(130, QTextCursor::KeepAnchor);
        view->setTextCursor(selection);
        QTRY_VERIFY(view->verticalScrollBar()->maximum() > 400);
        view->verticalScrollBar()->setValue(400);

        preview.setPalette(darkPalette());
        QTRY_COMPARE(view->appliedRenderCount(), 2);
        QCOMPARE(*view->pageColor(), QColor(0x1e, 0x1e, 0x1e));
        QCOMPARE(view->viewport()->palette().color(QPalette::Base), QColor(0x1e, 0x1e, 0x1e));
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
        for (const char *marker :
             {"org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType", "x-kde-passwordManagerHint"})
            QCOMPARE(formats.contains(QLatin1String(marker)), concealed);
        if (concealed)
            QCOMPARE(copied->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    }

    void editingIsConfiguredForRichOrPlainText()
    {
        ClipboardTextPreview preview(m_pool);
        ClipboardPreviewTextView *view = preview.textView();
        FakeTextBuffer rich(QStringLiteral("<b>bold</b> text"), true);
        preview.setBuffer(&rich);
        QCOMPARE(rich.textView(), static_cast<ClipboardTextEditingView *>(view));
        QVERIFY(view->acceptRichText());
        QVERIFY(!view->isReadOnly());
        QCOMPARE(view->viewport()->palette().color(QPalette::Base), QColor(Qt::white));
        QVERIFY(view->viewport()->autoFillBackground());
        QVERIFY(!panel::isDark(view->palette()));
        QCOMPARE(view->accessibleName(), QStringLiteral("Edit text content"));

        FakeTextBuffer plainBuffer(QStringLiteral("plain"), false);
        preview.setBuffer(&plainBuffer);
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

        auto *image = new QMimeData;
        image->setImageData(QImage(4, 4, QImage::Format_ARGB32));
        QGuiApplication::clipboard()->setMimeData(image);
        view->paste();
        QCOMPARE(rich.document()->toPlainText(), QStringLiteral("start"));

        auto *html = new QMimeData;
        html->setHtml(QStringLiteral("<p>one<img src=\"data:image/png;base64,%1\">two</p>")
                          .arg(QString::fromLatin1(pngBytes().toBase64())));
        html->setText(QStringLiteral("onetwo"));
        QGuiApplication::clipboard()->setMimeData(html);
        view->paste();
        QVERIFY(rich.document()->toPlainText().contains(QStringLiteral("onetwo")));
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
        preview->setConcealed(true);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(other->hasFocus());

        preview->setFocusRequest(2);
        QTRY_VERIFY(preview->textView()->hasFocus());

        // Another buffer acts on the same value again.
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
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
        QCOMPARE(view->undoStack()->count(), 1);

        preview.setBuffer(&second);
        QCOMPARE(view->undoStack()->count(), 0);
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
        preview.setBuffer(&shorter);
        QCOMPARE(view->textCursor().position(), 3);
        view->placeCaret(1);
        preview.setBuffer(&longer);
        QCOMPARE(view->textCursor().position(), 1);
    }

    void aBufferThatGoesUnbindsItself()
    {
        ClipboardTextPreview preview(m_pool);
        auto *buffer = new FakeTextBuffer(QStringLiteral("short-lived"), false);
        preview.setBuffer(buffer);
        QCOMPARE(preview.textView()->document(), buffer->document());
        delete buffer;
        QVERIFY(preview.textView()->document());
        QVERIFY(!preview.textView()->isEditingStorage());
        QCOMPARE(preview.textView()->toPlainText(), QString());
    }
};

QTEST_MAIN(TestTextPreview)
#include "tst_textpreview.moc"
