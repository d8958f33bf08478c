#pragma once
// The look shared by the clipboard panel and its detail views. Sizes are device-independent
// pixels, for geometry and fonts alike (fonts are set by pixel size). The text styles derive from
// the application's body font; colours come from the palette, so a theme change (light to dark)
// only needs a repaint. GUI thread only.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace lumetra::panel {

// The text styles the panel uses, with their sizes relative to the body font (13 px on the
// reference scale, so caption is 10/13 of the body, title-3 15/13 and so on).
enum class TextStyle { body, callout, subheadline, footnote, caption, caption2, headline, title3, title2, title1 };

// The application's body font with its size expressed in pixels.
QFont bodyFont();
// `style` derived from `body` (pixel size scaled from the body's; headline is the body in semibold).
QFont styleFont(TextStyle style, const QFont &body = bodyFont());
// `style`, at no less than kLeastReadablePixels: for texts that are read, not glanced at.
constexpr int kLeastReadablePixels = 11;
QFont readableFont(TextStyle style, const QFont &body = bodyFont());
// The system font at a fixed size (`pixels`) and weight, for the places that name one.
QFont systemFont(qreal pixels, QFont::Weight weight = QFont::Normal);
// The system's fixed-pitch font at `pixels`.
QFont monospacedFont(qreal pixels);
// The pixel size of `font`, also when it was set in points.
qreal pixelSize(const QFont &font);

// Colours of the palette's appearance.
bool isDark(const QPalette &palette);
QColor accentColor(const QPalette &palette);
QColor primaryLabelColor(const QPalette &palette);
QColor secondaryLabelColor(const QPalette &palette);
QColor tertiaryLabelColor(const QPalette &palette);
QColor separatorColor(const QPalette &palette);
// `color` with its alpha multiplied by `opacity` (0 … 1).
QColor withOpacity(QColor color, qreal opacity);
// The opaque colour of `top` laid over the opaque `bottom` (its alpha as coverage).
QColor laidOver(const QColor &top, const QColor &bottom);
// `color`, moved towards `towards` as far as it takes to have 4.5:1 against `background` (text
// colours on fills of their own, such as a selected row's).
QColor legibleOn(const QColor &color, const QColor &background, const QColor &towards);

// Increased contrast has no source on this desktop: it is always off. The pure rules take it as an
// input so that they stay testable.
constexpr bool kIncreasedContrast = false;

// A symbol by its name ("lock.fill", "doc", "link" …): the icon theme's icon for it when the
// theme has one, else our bundled drawing; an empty icon for a name we do not know.
QIcon symbolIcon(const QString &name);
// The symbol drawn at `pixels` in `color` (symbols are single-colour shapes), sharp at `dpr`.
QPixmap symbolPixmap(const QString &name, int pixels, const QColor &color, qreal dpr = 1.0);
// Whether we carry a drawing of our own for `name`.
bool hasBundledSymbol(const QString &name);

// The content-unavailable view: a symbol, a title, an optional description and an optional
// button, centred. The symbol is drawn in the secondary colour; colours follow palette changes.
class EmptyStateWidget : public QWidget {
    Q_OBJECT
public:
    explicit EmptyStateWidget(QWidget *parent = nullptr);

    void setSymbol(const QString &name);
    void setTitle(const QString &title);
    void setDescription(const QString &description);
    // A button below the texts; an empty title removes it. The button is returned for wiring.
    QPushButton *setAction(const QString &title);

    QString title() const;
    QString description() const;
    QPushButton *actionButton() const { return m_button; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QString m_symbol;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    QPushButton *m_button = nullptr;
};

} // namespace lumetra::panel
