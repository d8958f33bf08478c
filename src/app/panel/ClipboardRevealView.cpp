/*
 * Holds Reveal's text area and hint in a vertical layout, with the close button floating above
 * them outside it. Each new fit arrives through setRevealLayout and is carried into the widgets by
 * updateText. The controller first passes no layout, reads the size hint for the height of
 * everything but the text, then passes the fitted layout. Colours, the hint's font and the close
 * symbol come from restyle, which runs again when the palette or font changes.
 */
#include "app/panel/ClipboardRevealView.h"

#include "app/ui/ClipboardTextView.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumetra {

namespace {

// The text area without a layout.
constexpr int kEmptyAreaWidth = 256;
constexpr int kCloseSymbol = 11;
constexpr int kClosePadding = 4;
constexpr int kCloseTop = 24;
constexpr int kCloseRight = 32;

} // namespace

ClipboardRevealView::ClipboardRevealView(const QString &text, bool concealed, QWidget *parent)
    : QWidget(parent), m_text(text), m_concealed(concealed)
{
    auto *stack = new QVBoxLayout(this);
    // The side margins add up to 32 + 32 = 64, the padding the controller takes off the width
    // before fitting; change both together.
    stack->setContentsMargins(32, 48, 32, 24);
    stack->setSpacing(16);
    stack->setSizeConstraint(QLayout::SetDefaultConstraint);

    m_textView = new ClipboardTextView(this);
    m_textView->setReadOnly(true);
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Selectable by keyboard, yet nothing to type into: no caret.
    m_textView->setCursorWidth(0);
    m_textView->setAcceptRichText(false);
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setAutoFillBackground(false);
    m_textView->viewport()->setAutoFillBackground(false);
    // The area gets exactly the fitted size, so a document margin would take room the fit gave to
    // the text.
    m_textView->document()->setDocumentMargin(0);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setAccessibleName(strings::text("Revealed text"));
    m_textView->setConcealsClipboardWrites(m_concealed);
    // The keyboard goes to the text, for selecting and copying by hand.
    setFocusProxy(m_textView);
    stack->addWidget(m_textView, 0, Qt::AlignHCenter);

    m_hint = new QLabel(this);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setAccessibleName(strings::text("Return to copy. Escape to close."));
    stack->addWidget(m_hint, 0, Qt::AlignHCenter);

    // The button is not added to the stack: resizeEvent places it, and it adds nothing to the size
    // hint the controller measures.
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    // A click must not take the keyboard focus from the text.
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setIconSize(QSize(kCloseSymbol, kCloseSymbol));
    m_close->setFixedSize(kCloseSymbol + 2 * kClosePadding, kCloseSymbol + 2 * kClosePadding);
    m_close->setAccessibleName(strings::text("Close Reveal"));
    m_close->setToolTip(strings::text("Close Reveal (Esc)"));
    m_close->setCursor(Qt::ArrowCursor);
    connect(m_close, &QToolButton::clicked, this, &ClipboardRevealView::closeRequested);

    // restyle comes first because updateText measures the hint in the font that restyle sets.
    restyle();
    updateText();
}

QString ClipboardRevealView::displayText(const QString &text)
{
    // White space and line breaks at both ends (QString::trimmed knows both, Unicode-wide).
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? strings::text("No text to reveal") : trimmed;
}

QString ClipboardRevealView::hintText(qreal width, const QFont &font)
{
    // Ordered from longest to shortest, since the first that fits wins; the last must stay the
    // shortest, as it is used even when it is too wide.
    const QStringList hints = {strings::text("Return to copy · Esc to close"),
                               strings::text("\u21A9\uFE0E Copy · \u238B Close"),
                               QStringLiteral("\u21A9\uFE0E  \u238B")};
    const QFontMetricsF metrics(font);
    for (const QString &hint : hints) {
        if (metrics.horizontalAdvance(hint) <= width)
            return hint;
    }
    return hints.last();
}

void ClipboardRevealView::setRevealLayout(const std::optional<ClipboardRevealLayout> &layout)
{
    m_layout = layout;
    updateText();
}

void ClipboardRevealView::updateText()
{
    const QSize area = m_layout ? m_layout->textSize.toSize() : QSize(kEmptyAreaWidth, 0);
    m_textView->setFixedSize(area);
    // The hint is held to the text's width, so it cannot make the panel wider than the fit;
    // hintText picks a wording for that width.
    m_hint->setFixedWidth(area.width());
    m_hint->setText(hintText(area.width(), m_hint->font()));
    updateGeometry();
    // Text, font and wrapping stay as they were while there is no layout, so the fit that follows
    // can find them equal and leave the selection alone.
    if (!m_layout)
        return;

    const ClipboardRevealLayout &layout = *m_layout;
    m_textView->setConcealsClipboardWrites(m_concealed);
    const QString text = displayText();
    // setPlainText drops the selection, so it runs only when the text differs.
    const bool replaced = m_textView->toPlainText() != text;
    if (replaced)
        m_textView->setPlainText(text);
    const QFont font = ClipboardRevealLayout::font(layout.fontSize, layout.monospaced);
    if (m_textView->font() != font)
        m_textView->setFont(font);

    // Above the smallest size the fit guarantees no line wraps: lines are clipped; at it they wrap
    // at word boundaries (a word too long for a line breaks anywhere, as the fit measured).
    const Qt::Alignment alignment = layout.centered ? Qt::AlignHCenter : Qt::AlignLeft;
    // Only 28 px wraps: a fit at 29 px or more shows each line unbroken.
    const bool wraps = layout.fontSize <= ClipboardRevealLayout::smallestFontSize;
    const QTextEdit::LineWrapMode wrapMode = wraps ? QTextEdit::WidgetWidth : QTextEdit::NoWrap;
    QTextOption option = m_textView->document()->defaultTextOption();
    if (replaced || option.alignment() != alignment || m_textView->lineWrapMode() != wrapMode) {
        m_textView->setLineWrapMode(wrapMode);
        m_textView->setWordWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        // Read again because setWordWrapMode has just changed the document's option; writing back
        // the earlier copy would undo the new wrap mode.
        option = m_textView->document()->defaultTextOption();
        option.setAlignment(alignment);
        m_textView->document()->setDefaultTextOption(option);
    }

    m_textView->setVerticalScrollBarPolicy(layout.scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // An offset left from a scrolling layout would hide the first lines, with no scroll bar to
    // bring them back.
    if (!layout.scrolls) {
        m_textView->verticalScrollBar()->setValue(0);
        m_textView->horizontalScrollBar()->setValue(0);
    }
}

void ClipboardRevealView::restyle()
{
    const QPalette &colours = palette();
    QPalette text = m_textView->palette();
    text.setColor(QPalette::Text, panel::primaryLabelColor(colours));
    text.setColor(QPalette::Base, Qt::transparent);
    m_textView->setPalette(text);

    m_hint->setFont(panel::readableFont(panel::TextStyle::caption));
    QPalette hint = m_hint->palette();
    hint.setColor(QPalette::WindowText, panel::secondaryLabelColor(colours));
    m_hint->setPalette(hint);

    // The pixmap has its colour and pixel ratio baked in, so a palette change needs a new one.
    m_close->setIcon(QIcon(panel::symbolPixmap(QStringLiteral("xmark"), kCloseSymbol,
                                               panel::secondaryLabelColor(colours), devicePixelRatioF())));
}

// Places the close button by its symbol, not its padded edge. At a width of 600 the button's x is
// 600 - 32 - 11 - 4 = 553, so the symbol covers 557 to 568, 32 px from the right edge.
void ClipboardRevealView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The symbol's top-right corner stands 24 px from the top and 32 px from the right.
    m_close->move(width() - kCloseRight - kCloseSymbol - kClosePadding, kCloseTop - kClosePadding);
    m_close->raise();
}

void ClipboardRevealView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        restyle();
}

void ClipboardRevealView::keyPressEvent(QKeyEvent *event)
{
    // Escape stops here; other keys go to QWidget, which ignores them so that they travel on to
    // the parent.
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT closeRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace lumetra
