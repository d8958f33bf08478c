/*
 * Extends QLineEdit with a two-way binding to a search model, a key hook, and a symbol and hint
 * painted over the finished line edit. User edits go out through textEdited; model changes come
 * back through syncText and syncFocus. A focus request is remembered by its number, kept pending
 * until the field is visible, and then applied. Focus events report the real state back to the
 * model. Both directions compare before writing, which stops them from answering each other
 * endlessly.
 */
#include "app/panel/ClipboardSearchField.h"

#include "app/clipboard/ClipboardSearchModel.h"
#include "app/ui/PanelStyle.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace lumetra {

namespace {

constexpr int kFontSize = 18;
constexpr int kSearchSymbolSize = 18;
constexpr int kSymbolSpacing = 8;
// QLineEdit draws its text this far inside its contents rectangle.
constexpr int kLineEditTextMargin = 2;

} // namespace

ClipboardSearchField::ClipboardSearchField(QWidget *parent) : QLineEdit(parent)
{
    setFrame(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyStyle();
    // textEdited fires for the user's edits only, not for setText, so text written by syncText
    // does not come back through here.
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_model && m_model->queryText() != text)
            m_model->setQueryText(text);
    });
}

ClipboardSearchField::~ClipboardSearchField() = default;

// Defined here because reading the QPointer needs the model's complete type, which the header only
// declares.
ClipboardSearchModel *ClipboardSearchField::model() const
{
    return m_model;
}

// Drops the old model's connections before binding the new one, so only one model drives the
// field. A null model leaves the current text in place.
void ClipboardSearchField::setModel(ClipboardSearchModel *model)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_modelConnections))
        disconnect(connection);
    m_modelConnections.clear();
    m_model = model;
    // A new model's current request counts as new: a field shown for a focused search takes focus.
    m_focusRequest.reset();
    if (!model)
        return;
    // The repaint is separate from syncText, which writes nothing for an echoed edit although the
    // hint may have changed.
    const auto repaint = [this] { update(); };
    m_modelConnections = {
        connect(model, &ClipboardSearchModel::queryTextChanged, this, &ClipboardSearchField::syncText),
        connect(model, &ClipboardSearchModel::queryTextChanged, this, repaint),
        connect(model, &ClipboardSearchModel::selectedDetailsChanged, this, repaint),
        connect(model, &ClipboardSearchModel::focusRequestChanged, this, &ClipboardSearchField::syncFocus),
        connect(model, &ClipboardSearchModel::isFocusedChanged, this, &ClipboardSearchField::syncFocus),
    };
    // The connections report later changes only, so the present text and focus are taken over by
    // hand.
    syncText();
    syncFocus();
    update();
}

void ClipboardSearchField::setPlaceholder(const QString &placeholder, const QString &symbol)
{
    setPlaceholderText(placeholder);
    setAccessibleName(placeholder);
    m_symbol = symbol;
    // The symbol decides the left text margin, so the style is applied again.
    applyStyle();
    update();
}

void ClipboardSearchField::setKeyHook(KeyHook hook)
{
    m_keyHook = std::move(hook);
}

void ClipboardSearchField::syncText()
{
    // The model's echo of the user's own edit is equal and writes nothing, so the caret and the
    // selection stay; a composition in progress is never replaced.
    if (!m_model || m_composing || text() == m_model->queryText())
        return;
    // setText puts the caret at the end, which is why equal text returns above.
    setText(m_model->queryText());
}

// Acts on a request number once: with 4 remembered, 5 is new and may take focus, while another
// signal with 5 can only clear it. The number is remembered before focus moves, so a signal raised
// on the way does not start the request again.
void ClipboardSearchField::syncFocus()
{
    if (!m_model)
        return;
    const qint64 request = m_model->focusRequest();
    if (!m_focusRequest || *m_focusRequest != request) {
        m_focusRequest = request;
        if (m_model->isFocused())
            requestFocus(m_model->selectsAllOnFocus());
        return;
    }
    // In an inactive window hasFocus() is false although the field is still the window's focus
    // widget; without the second test it would regain focus on activation.
    if (!m_model->isFocused() && (hasFocus() || (window() && window()->focusWidget() == this)))
        clearFocus();
}

void ClipboardSearchField::requestFocus(bool selectAll)
{
    // A newer request replaces one still waiting.
    m_pendingSelectAll = selectAll;
    applyPendingFocus();
}

void ClipboardSearchField::applyPendingFocus()
{
    // This tests whether a request exists, not its value: a pending false still means "focus,
    // caret at the end".
    if (!m_pendingSelectAll || !isVisible())
        return;
    setFocus(Qt::OtherFocusReason);
    // Focus was not granted, so the request stays pending for a later try.
    if (window()->focusWidget() != this)
        return;
    const bool selectAll = *std::exchange(m_pendingSelectAll, std::nullopt);
    if (selectAll) {
        // QLineEdit counts in UTF-16 code units: characters made of two (most emoji) are covered.
        setSelection(0, int(text().size()));
    } else {
        deselect();
        setCursorPosition(int(text().size()));
    }
}

void ClipboardSearchField::showEvent(QShowEvent *event)
{
    QLineEdit::showEvent(event);
    // The field counts as visible by now, so a request made while it was hidden can be carried
    // out.
    applyPendingFocus();
}

void ClipboardSearchField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // Tells the model about focus gained by a click or Tab, and stays quiet when the model asked
    // for it.
    if (m_model && !m_model->isFocused())
        m_model->setFocused(true);
}

void ClipboardSearchField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // The panel losing activation, or a menu opening, leaves the field the panel's focus.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    if (m_model && m_model->isFocused())
        m_model->setFocused(false);
}

// Without a hook, or during composition, the key belongs to the field. `perform` is handed on
// unchanged: false from ShortcutOverride, true from the key press.
ClipboardSearchField::KeyAnswer ClipboardSearchField::offerKey(QKeyEvent *event, bool perform)
{
    if (!m_keyHook || m_composing)
        return KeyAnswer::declined;
    return m_keyHook(event, perform);
}

bool ClipboardSearchField::event(QEvent *event)
{
    // Qt sends ShortcutOverride before it runs a shortcut; accepting it turns the key into an
    // ordinary key press. A declined key falls through to QLineEdit, which claims the ones it
    // edits with.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (offerKey(key, false)) {
        case KeyAnswer::taken:
            // The key is the panel's: no shortcut runs, and its key press comes here.
            event->accept();
            return true;
        case KeyAnswer::shortcut:
            // Not claimed for editing: the shortcut runs.
            event->ignore();
            return true;
        case KeyAnswer::declined:
            break;
        }
    }
    return QLineEdit::event(event);
}

void ClipboardSearchField::contextMenuEvent(QContextMenuEvent *event)
{
    if (event->reason() == QContextMenuEvent::Keyboard) {
        event->ignore();
        return;
    }
    QLineEdit::contextMenuEvent(event);
}

void ClipboardSearchField::keyPressEvent(QKeyEvent *event)
{
    // Only `taken` ends here; both other answers go on to QLineEdit.
    if (offerKey(event, true) == KeyAnswer::taken) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ClipboardSearchField::inputMethodEvent(QInputMethodEvent *event)
{
    // QLineEdit goes first, so committed text is in place before the state changes. Model updates
    // held back during composition are then caught up by syncText.
    QLineEdit::inputMethodEvent(event);
    const bool composing = !event->preeditString().isEmpty();
    if (composing != m_composing) {
        m_composing = composing;
        if (!composing)
            syncText();
    }
    update();
}

QRect ClipboardSearchField::textArea() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_LineEditContents, &option, this).marginsRemoved(textMargins());
}

int ClipboardSearchField::hintX() const
{
    // With the area at x = 26 and a text 40 px wide, the hint begins at 26 + 2 + 40 = 68.
    return textArea().x() + kLineEditTextMargin + fontMetrics().horizontalAdvance(text());
}

QString ClipboardSearchField::shownHint() const
{
    if (!m_model || m_composing)
        return {};
    const QString hint = m_model->completionHint();
    if (hint.isEmpty())
        return {};
    // A text wider than the field scrolls; the hint then has no place after it.
    const QRect area = textArea();
    if (hintX() >= area.right() - kLineEditTextMargin)
        return {};
    return hint;
}

void ClipboardSearchField::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    if (!m_symbol.isEmpty()) {
        const QPixmap symbol = panel::symbolPixmap(m_symbol, kSearchSymbolSize, panel::secondaryLabelColor(palette()),
                                                   devicePixelRatioF());
        painter.drawPixmap(
            QRect(contentsRect().left(), (height() - kSearchSymbolSize) / 2, kSearchSymbolSize, kSearchSymbolSize),
            symbol);
    }
    const QString hint = shownHint();
    if (hint.isEmpty())
        return;
    const QRect area = textArea().adjusted(0, 0, -kLineEditTextMargin, 0);
    const int x = hintX();
    // QRect::right() is the last pixel inside, hence the + 1: with right at 297 and x at 68 the
    // width is 230. shownHint has already ruled out an x of 297 or more, so the width stays
    // positive.
    QRect hintRect(x, area.top(), area.right() + 1 - x, area.height());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.setClipRect(area);
    painter.drawText(hintRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(hint, Qt::ElideRight, hintRect.width()));
}

void ClipboardSearchField::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    // applyStyle sets the palette and so causes another PaletteChange; the test for a transparent
    // base ends that round.
    if (event->type() == QEvent::PaletteChange && palette().color(QPalette::Base) != Qt::transparent)
        applyStyle();
}

void ClipboardSearchField::applyStyle()
{
    // No background: the panel shows through the field.
    QPalette clear = palette();
    if (clear.color(QPalette::Base) != Qt::transparent) {
        clear.setColor(QPalette::Base, Qt::transparent);
        setPalette(clear);
    }
    const QFont wanted = panel::systemFont(kFontSize);
    if (font() != wanted)
        setFont(wanted);
    // With a symbol the text starts 18 + 8 = 26 px further right.
    const int left = m_symbol.isEmpty() ? 0 : kSearchSymbolSize + kSymbolSpacing;
    if (textMargins().left() != left)
        setTextMargins(left, 0, 0, 0);
}

} // namespace lumetra
