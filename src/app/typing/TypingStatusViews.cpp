/*
 * Draws the two status views and keeps their colours in step with the palette. Each view sets its
 * look in restyle, called by the constructor, on a palette or style change and, for the status
 * label, on a new state. There a colour is picked from the view's own palette, given to the text
 * label, and used to render the symbol at the size of that label's font.
 */
#include "app/typing/TypingStatusViews.h"

#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace lumetra {

namespace {

// The symbol follows the font but never goes below 12 pixels: a size of 9.6 rounds to 10 and is
// raised to 12, while 14.6 gives 15. The label's pixel ratio is passed along for scaled screens.
QPixmap typingStatusSymbol(const QString &name, const QLabel *label, const QColor &color)
{
    const int pixels = qMax(12, int(std::lround(panel::pixelSize(label->font()))));
    return panel::symbolPixmap(name, pixels, color, label->devicePixelRatioF());
}

void setTypingTextColor(QLabel *label, const QColor &color)
{
    // Works on a copy, so the label's other colour roles stay as they are.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

} // namespace

QColor typingEnabledColor(const QPalette &palette)
{
    return panel::isDark(palette) ? QColor(0x30, 0xd1, 0x58) : QColor(0x18, 0x7a, 0x33);
}

QColor typingErrorColor(const QPalette &palette)
{
    return panel::isDark(palette) ? QColor(0xff, 0x8a, 0x82) : QColor(0xc4, 0x1e, 0x2a);
}

TypingStatusLabel::TypingStatusLabel(QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_text(new QLabel(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    layout->addWidget(m_text, 0, Qt::AlignVCenter);
    m_icon->setAccessibleName(QString());
    m_text->setTextFormat(Qt::PlainText);
    restyle();
}

QString TypingStatusLabel::text() const
{
    return m_text->text();
}

QString TypingStatusLabel::symbol() const
{
    return m_enabled ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle");
}

void TypingStatusLabel::setEnabledStatus(bool enabled)
{
    m_enabled = enabled;
    restyle();
}

void TypingStatusLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Setting the text label's palette in restyle sends the change event to that child, not to
    // this view, so this does not loop.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyle();
}

void TypingStatusLabel::restyle()
{
    // Taken from the view, not from m_text, whose text colour the previous call has overwritten.
    const QPalette &base = palette();
    const QColor color = m_enabled ? typingEnabledColor(base) : panel::secondaryLabelColor(base);
    m_text->setText(m_enabled ? strings::text("Available") : strings::text("Not Available"));
    setTypingTextColor(m_text, color);
    m_icon->setPixmap(typingStatusSymbol(symbol(), m_text, color));
    setAccessibleName(m_text->text());
}

TypingErrorLine::TypingErrorLine(const QFont &font, QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_text(new QLabel(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    layout->addWidget(m_text, 1);
    // Set before restyle, which sizes the icon by this font.
    m_text->setFont(font);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    restyle();
}

void TypingErrorLine::setText(const QString &text, const QString &accessiblePrefix)
{
    m_text->setText(text);
    // Only the accessible names carry the prefix; text() returns the sentence alone.
    setAccessibleName(accessiblePrefix + text);
    m_text->setAccessibleName(accessiblePrefix + text);
}

QString TypingErrorLine::text() const
{
    return m_text->text();
}

void TypingErrorLine::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyle();
}

void TypingErrorLine::restyle()
{
    const QColor red = typingErrorColor(palette());
    setTypingTextColor(m_text, red);
    m_icon->setPixmap(typingStatusSymbol(QStringLiteral("exclamationmark.circle.fill"), m_text, red));
}

} // namespace lumetra
