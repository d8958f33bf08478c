/*
 * Turns the application's font and a widget's palette into the fonts, colours and tinted symbols
 * of the panel, and builds an empty-state view from them. Text styles scale a body font by the
 * ratios in designSize, while the softer label and separator colours are blends of window text and
 * window made by mix. A symbol name leads to a theme icon or a bundled drawing, which symbolIcon
 * caches and symbolPixmap recolours. EmptyStateWidget::restyle brings these together and runs
 * again on font and palette changes, because its labels hold finished fonts, colours and pixels.
 */
#include "app/ui/PanelStyle.h"

#include "app/ui/LegibleStyle.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace lumetra::panel {

namespace {

// Pixel sizes of the text styles where the body is 13 px; other body sizes scale them.
constexpr qreal kReferenceBody = 13.0;

qreal designSize(TextStyle style)
{
    switch (style) {
    case TextStyle::body:
    case TextStyle::headline:
        return 13.0;
    case TextStyle::callout:
        return 12.0;
    case TextStyle::subheadline:
        return 11.0;
    case TextStyle::footnote:
    case TextStyle::caption:
        return 10.0;
    case TextStyle::caption2:
        return 10.0;
    case TextStyle::title3:
        return 15.0;
    case TextStyle::title2:
        return 17.0;
    case TextStyle::title1:
        return 22.0;
    }
    return kReferenceBody;
}

// Blends each channel linearly: 0 gives `from`, 1 gives `to`, and a third of the way from 0 to 240
// gives 80. Alpha is not carried over, so the result is opaque whatever the inputs were.
QColor mix(const QColor &from, const QColor &to, qreal amount)
{
    const auto channel = [amount](int a, int b) { return int(std::lround(a + (b - a) * amount)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

// Theme names (freedesktop symbolic icons first) for the symbol names the views use.
const QHash<QString, QStringList> &themeNames()
{
    static const QHash<QString, QStringList> names = {
        {QStringLiteral("doc"), {QStringLiteral("text-x-generic-symbolic")}},
        {QStringLiteral("doc.text"), {QStringLiteral("text-x-generic-symbolic")}},
        {QStringLiteral("doc.richtext"), {QStringLiteral("x-office-document-symbolic")}},
        {QStringLiteral("doc.on.doc"), {QStringLiteral("edit-copy-symbolic")}},
        {QStringLiteral("square.on.square"), {QStringLiteral("edit-copy-symbolic")}},
        {QStringLiteral("doc.on.clipboard"), {QStringLiteral("edit-paste-symbolic")}},
        {QStringLiteral("clipboard"), {QStringLiteral("edit-paste-symbolic")}},
        {QStringLiteral("lock.fill"), {QStringLiteral("changes-prevent-symbolic")}},
        {QStringLiteral("touchid"), {QStringLiteral("auth-fingerprint-symbolic")}},
        {QStringLiteral("link"), {QStringLiteral("insert-link-symbolic")}},
        {QStringLiteral("trash"), {QStringLiteral("user-trash-symbolic")}},
        {QStringLiteral("info.circle"), {QStringLiteral("dialog-information-symbolic")}},
        {QStringLiteral("exclamationmark.triangle"), {QStringLiteral("dialog-warning-symbolic")}},
        {QStringLiteral("xmark"), {QStringLiteral("window-close-symbolic")}},
        {QStringLiteral("magnifyingglass"), {QStringLiteral("edit-find-symbolic")}},
        {QStringLiteral("folder"), {QStringLiteral("folder-symbolic")}},
        {QStringLiteral("photo"), {QStringLiteral("image-x-generic-symbolic")}},
        {QStringLiteral("square.and.arrow.down"), {QStringLiteral("document-save-symbolic")}},
        {QStringLiteral("square.and.arrow.up"), {QStringLiteral("send-to-symbolic")}},
        {QStringLiteral("text.cursor"), {QStringLiteral("insert-text-symbolic")}},
        {QStringLiteral("app"), {QStringLiteral("application-x-executable-symbolic")}},
        {QStringLiteral("macbook.and.iphone"), {QStringLiteral("phone-symbolic")}},
        {QStringLiteral("ellipsis.circle"), {QStringLiteral("view-more-symbolic")}},
        {QStringLiteral("checkmark.circle.fill"), {QStringLiteral("emblem-ok-symbolic")}},
        {QStringLiteral("exclamationmark.circle.fill"), {QStringLiteral("dialog-error-symbolic")}},
    };
    return names;
}

QString bundledPath(const QString &name)
{
    return QStringLiteral(":/symbols/%1.svg").arg(name);
}

} // namespace

QFont bodyFont()
{
    QFont font = QApplication::font();
    // Rounding gives a whole pixel size, so a 10-point font (13.33 px) becomes 13; the floor of 1
    // is there because Qt rejects sizes of zero or less.
    font.setPixelSize(qMax(1, int(std::lround(pixelSize(font)))));
    return font;
}

qreal pixelSize(const QFont &font)
{
    // QFont reports -1 here when its size was set in points.
    if (font.pixelSize() > 0)
        return font.pixelSize();
    // Points are 1/72 inch; Qt's logical pixels are 1/96 inch.
    return font.pointSizeF() * 96.0 / 72.0;
}

QFont styleFont(TextStyle style, const QFont &body)
{
    QFont font = body;
    // With a 16 px body, title3 comes to 16 * 15 / 13 = 18.46 and is set as 18.
    const qreal pixels = pixelSize(body) * designSize(style) / kReferenceBody;
    font.setPixelSize(qMax(1, int(std::lround(pixels))));
    if (style == TextStyle::headline)
        font.setWeight(QFont::DemiBold);
    return font;
}

QFont readableFont(TextStyle style, const QFont &body)
{
    QFont font = styleFont(style, body);
    // A caption of a 13 px body is raised from 10 to 11, while that of a 16 px body is already 12
    // and stays.
    if (font.pixelSize() < kLeastReadablePixels)
        font.setPixelSize(kLeastReadablePixels);
    return font;
}

QFont systemFont(qreal pixels, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(qMax(1, int(std::lround(pixels))));
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(qreal pixels)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(qMax(1, int(std::lround(pixels))));
    return font;
}

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor accentColor(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

QColor primaryLabelColor(const QPalette &palette)
{
    return palette.color(QPalette::WindowText);
}

QColor secondaryLabelColor(const QPalette &palette)
{
    // A third of the way to the window: black text on a white window gives a grey of 85.
    return mix(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 1.0 / 3.0);
}

QColor tertiaryLabelColor(const QPalette &palette)
{
    // Still 4.5:1 against the window and the fields in the usual light and dark palettes.
    return mix(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.36);
}

QColor separatorColor(const QPalette &palette)
{
    // Mostly window colour, so the line stays faint: black on white gives 209.
    return mix(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.82);
}

QColor withOpacity(QColor color, qreal opacity)
{
    // Scales the alpha the colour already has, so half opacity on a half-transparent colour leaves
    // a quarter.
    color.setAlphaF(qBound(0.0, color.alphaF() * opacity, 1.0));
    return color;
}

QColor laidOver(const QColor &top, const QColor &bottom)
{
    // The alpha of `top` serves as the blend amount: 0 leaves `bottom`, 1 gives `top`. The alpha
    // of `bottom` is ignored, hence the need for an opaque one.
    return mix(bottom, top, top.alphaF());
}

QColor legibleOn(const QColor &color, const QColor &background, const QColor &towards)
{
    QColor legible = color;
    // Each step covers 15 % of the distance still left, so the colour stops soon after it reaches
    // 4.5:1. The limit of 20 steps, about 96 % of the way, ends the loop when even `towards` lacks
    // that contrast. A colour that passes at once is returned untouched, alpha included.
    for (int step = 1; step <= 20 && appearance::contrastRatio(legible, background) < 4.5; ++step)
        legible = mix(legible, towards, 0.15);
    return legible;
}

bool hasBundledSymbol(const QString &name)
{
    return QFile::exists(bundledPath(name));
}

QIcon symbolIcon(const QString &name)
{
    // Shared by all callers for the life of the process. Names without an icon are stored too, as
    // empty icons, so a failed search is not repeated.
    static QHash<QString, QIcon> cache;
    if (const auto found = cache.constFind(name); found != cache.constEnd())
        return *found;
    QIcon icon;
    // A name missing from the table yields an empty list, which skips the loop and leaves the
    // bundled drawing as the remaining chance.
    for (const QString &themeName : themeNames().value(name)) {
        if (QIcon::hasThemeIcon(themeName)) {
            icon = QIcon::fromTheme(themeName);
            break;
        }
    }
    if (icon.isNull() && hasBundledSymbol(name))
        icon = QIcon(bundledPath(name));
    cache.insert(name, icon);
    return icon;
}

QPixmap symbolPixmap(const QString &name, int pixels, const QColor &color, qreal dpr)
{
    const QIcon icon = symbolIcon(name);
    if (icon.isNull() || pixels <= 0)
        return {};
    // The icon is requested in device pixels: 40 at a ratio of 1.5 asks for 60.
    const int device = qMax(1, int(std::lround(pixels * dpr)));
    QPixmap shape = icon.pixmap(QSize(device, device));
    if (shape.isNull())
        return {};
    // Sized from the pixmap received, since an icon may supply a smaller one than requested.
    QPixmap tinted(shape.size());
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawPixmap(0, 0, shape);
    // SourceIn keeps the alpha of the shape already painted and replaces its colour, so the fill
    // tints the symbol and leaves its surroundings transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), color);
    painter.end();
    // Set after painting, so that the drawing above works in plain device pixels; set earlier, it
    // would scale the painter's coordinates.
    tinted.setDevicePixelRatio(dpr);
    return tinted;
}

EmptyStateWidget::EmptyStateWidget(QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_title(new QLabel(this)), m_description(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(6);
    // This stretch and the one added last share the spare height and so centre the content
    // vertically. setAction relies on the last one staying at the end.
    layout->addStretch(1);
    for (QLabel *label : {m_icon, m_title, m_description}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(label != m_icon);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }
    // Index 2 lies between the icon (1) and the title (2), after the leading stretch (0).
    layout->insertSpacing(2, 4);
    layout->addStretch(1);
    m_icon->setAccessibleName(QString());
    m_description->hide();
    restyle();
}

void EmptyStateWidget::setSymbol(const QString &name)
{
    m_symbol = name;
    restyle();
}

void EmptyStateWidget::setTitle(const QString &title)
{
    m_title->setText(title);
}

void EmptyStateWidget::setDescription(const QString &description)
{
    m_description->setText(description);
    m_description->setVisible(!description.isEmpty());
}

QPushButton *EmptyStateWidget::setAction(const QString &title)
{
    // The cast holds because the constructor installs a QVBoxLayout and nothing here replaces it.
    auto *box = static_cast<QVBoxLayout *>(layout());
    if (title.isEmpty()) {
        // The button goes with the space above it.
        if (const int at = m_button ? box->indexOf(m_button) : -1; at > 0)
            delete box->takeAt(at - 1);
        // Comes after the spacer's removal, as the spacer is found through the button's index,
        // which is lost once the button is deleted. Pointers returned earlier are dangling from
        // here on.
        delete m_button;
        m_button = nullptr;
        return nullptr;
    }
    // An existing button is reused, so a new title keeps the connections made to it and adds no
    // second spacer.
    if (!m_button) {
        m_button = new QPushButton(this);
        // The action stands apart from the texts above it, which belong together.
        box->insertSpacing(box->count() - 1, 10);
        // One before the end keeps the button above the closing stretch. With six items the spacer
        // goes in at 5 and the button then at 6, leaving the stretch at 7.
        box->insertWidget(box->count() - 1, m_button, 0, Qt::AlignHCenter);
    }
    m_button->setText(title);
    return m_button;
}

QString EmptyStateWidget::title() const
{
    return m_title->text();
}

QString EmptyStateWidget::description() const
{
    return m_description->text();
}

void EmptyStateWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // restyle changes the child labels and not this widget, so it does not trigger this branch
    // again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        restyle();
}

void EmptyStateWidget::restyle()
{
    const QPalette base = palette();
    const QFont body = bodyFont();
    QFont title = styleFont(TextStyle::title3, body);
    title.setWeight(QFont::DemiBold);
    m_title->setFont(title);
    m_description->setFont(styleFont(TextStyle::callout, body));
    // Starts from the widget's own palette, not the label's, so repeated calls do not fade the
    // text further.
    QPalette secondary = base;
    secondary.setColor(QPalette::WindowText, secondaryLabelColor(base));
    m_description->setPalette(secondary);
    m_icon->setVisible(!m_symbol.isEmpty());
    // The colour and pixel ratio are baked into the pixmap, which therefore has to be drawn anew
    // when the palette changes.
    if (!m_symbol.isEmpty())
        m_icon->setPixmap(symbolPixmap(m_symbol, 40, secondaryLabelColor(base), devicePixelRatioF()));
}

} // namespace lumetra::panel
