/*
 * Paints a rounded, bordered background behind a content widget and fits the hosting window's
 * outline to it. Each show asks again whether a compositing manager runs; the answer is kept in
 * one flag that both the painting and the window mask go by, so the two agree until the next show.
 * A resize recomputes only the mask. Setting up a window goes in order: its attributes, a
 * margin-free layout holding the chrome, then the focus proxy.
 */
#include "app/panel/PanelChrome.h"

#include "app/ui/PanelStyle.h"
#include "platform/x11/X11DisplayState.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lumetra {

namespace {

// How much of the background shows through while composited.
constexpr qreal kTranslucentOpacity = 0.94;

QPainterPath roundedPath(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

X11DisplayState *panelDisplayState()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    // Constructed only after the platform check has passed, so other platforms never reach it; a
    // display that is not valid is reported as null, like a platform without X11.
    static X11DisplayState display;
    return display.isValid() ? &display : nullptr;
}

bool compositingManagerRuns()
{
    X11DisplayState *display = panelDisplayState();
    return display && display->compositingManagerRuns();
}

PanelChrome::PanelChrome(QWidget *content, qreal cornerRadius, QWidget *parent)
    : QWidget(parent), m_content(content), m_cornerRadius(cornerRadius)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_content)
        layout->addWidget(m_content);
}

void PanelChrome::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = palette();
    QColor fill = colours.color(QPalette::Window);
    if (m_translucent)
        fill.setAlphaF(kTranslucentOpacity);
    // The 1-pixel pen is centred on the path, so the half-pixel inset keeps the whole border
    // inside: at width 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(panel::separatorColor(colours), 1.0));
    painter.setBrush(fill);
    painter.drawPath(roundedPath(bounds, m_cornerRadius));
}

void PanelChrome::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateShape();
}

void PanelChrome::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Must be set before updateShape, which picks between clearing and setting the mask by it.
    m_translucent = compositingManagerRuns();
    updateShape();
}

void PanelChrome::updateShape()
{
    // The mask belongs to the window, which the chrome fills.
    QWidget *top = window();
    if (m_translucent) {
        // A mask left from a show without compositing would still cut the smooth corners.
        if (!top->mask().isEmpty())
            top->clearMask();
        return;
    }
    // Only X11 shapes windows (the offscreen platform of the tests has nothing to cut).
    if (!panelDisplayState())
        return;
    const QPolygon outline = roundedPath(QRectF(QPointF(mapTo(top, QPoint(0, 0))), QSizeF(size())), m_cornerRadius)
                                 .toFillPolygon()
                                 .toPolygon();
    top->setMask(QRegion(outline));
}

PanelChrome *makePanelChrome(QWidget *content, qreal cornerRadius)
{
    return new PanelChrome(content, cornerRadius);
}

void preparePanelWindow(QWidget *window)
{
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_NoSystemBackground);
}

PanelChrome *installPanelChrome(QWidget *window, QWidget *content, qreal cornerRadius)
{
    preparePanelWindow(window);
    auto *frame = new QVBoxLayout(window);
    frame->setContentsMargins(0, 0, 0, 0);
    PanelChrome *chrome = makePanelChrome(content, cornerRadius);
    frame->addWidget(chrome);
    if (content)
        window->setFocusProxy(content);
    return chrome;
}

} // namespace lumetra
