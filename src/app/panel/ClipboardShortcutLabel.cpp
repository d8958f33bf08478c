/*
 * Draws a title and an optional shortcut text side by side, and measures both with the same fonts
 * it paints with. The size hint and the two rectangles use the same widths, gap and empty-text
 * test, so a change to one must be made in the others or the text will be clipped or misplaced.
 * Setters that change something go through one helper that asks for a new layout and a repaint. An
 * accessibility factory, installed with the first label, gives assistive tools the title as the
 * name.
 */
#include "app/panel/ClipboardShortcutLabel.h"

#include "app/ui/PanelStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace lumetra {

namespace {

// Static text named by the title alone; the shortcut is not announced.
class ShortcutLabelAccessible : public QAccessibleWidget {
public:
    explicit ShortcutLabelAccessible(ClipboardShortcutLabel *label) : QAccessibleWidget(label, QAccessible::StaticText)
    {}

    QString text(QAccessible::Text kind) const override
    {
        // Only the name is answered here; description, value and the rest come from the base
        // class.
        if (kind == QAccessible::Name)
            return static_cast<const ClipboardShortcutLabel *>(widget())->title();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface *makeAccessible(const QString &className, QObject *object)
{
    // Qt passes the meta-object's class name, namespace included, so renaming or moving the class
    // means changing this string. The null result for other classes lets Qt go on to its other
    // factories.
    if (className == QLatin1String("lumetra::ClipboardShortcutLabel") && object && object->isWidgetType())
        return new ShortcutLabelAccessible(static_cast<ClipboardShortcutLabel *>(object));
    return nullptr;
}

} // namespace

ClipboardShortcutLabel::ClipboardShortcutLabel(const QString &title, std::optional<KeyboardShortcut> shortcut,
                                               QWidget *parent)
    : QWidget(parent), m_title(title), m_shortcut(std::move(shortcut))
{
    // A function-local static runs its initializer once, so the factory is installed a single time
    // however many labels are created.
    static const bool installed = [] {
        QAccessible::installFactory(&makeAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ClipboardShortcutLabel::setTitle(const QString &title)
{
    // Setting the same title again causes no relayout and no announcement.
    if (title == m_title)
        return;
    m_title = title;
    contentChanged();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void ClipboardShortcutLabel::setShortcut(const std::optional<KeyboardShortcut> &shortcut)
{
    if (shortcut == m_shortcut)
        return;
    m_shortcut = shortcut;
    // No accessibility event follows, because the shortcut is not part of the announced name.
    contentChanged();
}

QString ClipboardShortcutLabel::shortcutText() const
{
    return m_shortcut ? m_shortcut->displayText() : QString();
}

QFont ClipboardShortcutLabel::shortcutFont()
{
    // Keys are shown at 10 px, smaller than the row's text.
    return panel::systemFont(10);
}

QColor ClipboardShortcutLabel::shortcutColor() const
{
    return panel::secondaryLabelColor(palette());
}

QRectF ClipboardShortcutLabel::titleRect() const
{
    const QFontMetricsF metrics(font());
    const qreal height = metrics.height();
    // Centring example: in a widget 20 high with text 14 high, the top lies at (20 − 14) / 2 = 3.
    return QRectF(0, (this->height() - height) / 2, metrics.horizontalAdvance(m_title), height);
}

QRectF ClipboardShortcutLabel::shortcutRect() const
{
    const QString text = shortcutText();
    if (text.isEmpty())
        return {};
    const QFontMetricsF metrics(shortcutFont());
    const qreal height = metrics.height();
    // The right edge of a QRectF is x plus width, so a title 50 wide puts the shortcut at 50 + 6 =
    // 56.
    return QRectF(titleRect().right() + kSpacing, (this->height() - height) / 2, metrics.horizontalAdvance(text),
                  height);
}

QSize ClipboardShortcutLabel::sizeHint() const
{
    const QFontMetricsF titleMetrics(font());
    qreal width = titleMetrics.horizontalAdvance(m_title);
    qreal height = titleMetrics.height();
    if (const QString text = shortcutText(); !text.isEmpty()) {
        const QFontMetricsF keysMetrics(shortcutFont());
        width += kSpacing + keysMetrics.horizontalAdvance(text);
        // The taller of the two fonts sets the height, since both texts are centred on the same
        // line.
        height = std::max(height, keysMetrics.height());
    }
    // Rounded up, because a width of 80.2 cut to 80 would clip the last glyph.
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void ClipboardShortcutLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(panel::primaryLabelColor(palette()));
    painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    if (const QString text = shortcutText(); !text.isEmpty()) {
        painter.setFont(shortcutFont());
        painter.setPen(shortcutColor());
        painter.drawText(shortcutRect(), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

void ClipboardShortcutLabel::changeEvent(QEvent *event)
{
    // A new font changes the measured widths and so the size hint; a new palette needs a repaint
    // alone.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

void ClipboardShortcutLabel::contentChanged()
{
    updateGeometry();
    update();
}

} // namespace lumetra
