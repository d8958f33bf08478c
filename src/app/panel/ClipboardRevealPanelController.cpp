#include "app/panel/ClipboardRevealPanelController.h"

#include "app/panel/ClipboardRevealView.h"
#include "app/panel/RevealPanel.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

// Room kept free around the panel on its display.
constexpr qreal kDisplayMargin = 48;
// The text area's room inside the panel's width (the view's padding).
constexpr qreal kHorizontalPadding = 64;
// The comfortable height: three quarters of the display, at most this.
constexpr qreal kComfortableHeight = 720;

} // namespace

ClipboardRevealDisplay ClipboardRevealDisplay::of(const QScreen *screen)
{
    const QString name = screen->name();
    return {name.isEmpty() ? std::nullopt : std::optional(name), screen->availableGeometry()};
}

QList<ClipboardRevealDisplay> ClipboardRevealPanelController::currentDisplays()
{
    QList<ClipboardRevealDisplay> displays;
    for (const QScreen *screen : QGuiApplication::screens())
        displays.append(ClipboardRevealDisplay::of(screen));
    return displays;
}

ClipboardRevealPanelController::ClipboardRevealPanelController(const QString &text,
                                                               const ClipboardRevealDisplay &display, bool monospaced,
                                                               bool concealed, std::function<void()> onCopy,
                                                               std::function<void(bool)> onDismiss,
                                                               PresentWindow presentWindow, QObject *parent)
    : QObject(parent), m_displayID(display.name), m_displayFrame(display.visibleFrame), m_monospaced(monospaced),
      m_onDismiss(std::move(onDismiss)), m_presentWindow(std::move(presentWindow))
{
    m_view = new ClipboardRevealView(text, concealed);
    connect(m_view, &ClipboardRevealView::closeRequested, this, [this] { dismiss(true); });
    m_window = std::make_unique<RevealPanel>(m_view);
    connect(m_window.get(), &RevealPanel::closeRequested, this, [this] { dismiss(true); });
    connect(m_window.get(), &RevealPanel::copyRequested, this, [onCopy = std::move(onCopy)] {
        if (onCopy)
            onCopy();
    });
    connect(m_window.get(), &RevealPanel::deactivated, this, [this] { dismiss(false); });
    updateLayout();

    // The display is followed by name through every change of the screens.
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        followScreen(screen);
        scheduleRefresh();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ClipboardRevealPanelController::scheduleRefresh);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &ClipboardRevealPanelController::scheduleRefresh);
    for (QScreen *screen : QGuiApplication::screens())
        followScreen(screen);
}

ClipboardRevealPanelController::~ClipboardRevealPanelController()
{
    // The window goes without telling anyone that it lost activation.
    if (m_window)
        m_window->disconnect(this);
}

void ClipboardRevealPanelController::present()
{
    if (m_presentWindow)
        m_presentWindow(m_window.get());
}

void ClipboardRevealPanelController::followScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ClipboardRevealPanelController::scheduleRefresh);
    connect(screen, &QScreen::availableGeometryChanged, this, &ClipboardRevealPanelController::scheduleRefresh);
}

void ClipboardRevealPanelController::scheduleRefresh()
{
    // Several signals of one change make one refresh, after Qt has settled its list of screens
    // (a screen being removed may still be listed while its signal runs).
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshPending = false;
            refreshDisplay();
        },
        Qt::QueuedConnection);
}

void ClipboardRevealPanelController::refreshDisplay()
{
    const QList<ClipboardRevealDisplay> displays = m_displays();
    const auto found = std::find_if(displays.cbegin(), displays.cend(), [this](const ClipboardRevealDisplay &display) {
        return display.name == m_displayID;
    });
    if (found == displays.cend()) {
        dismiss(false);
        return;
    }
    m_displayFrame = found->visibleFrame;
    updateLayout();
}

void ClipboardRevealPanelController::dismiss(bool closedByUser)
{
    // May destroy this controller.
    if (m_onDismiss)
        m_onDismiss(closedByUser);
}

void ClipboardRevealPanelController::updateLayout()
{
    const QRectF display(m_displayFrame);
    const qreal availableWidth = std::max(display.width() - kDisplayMargin, 1.0);
    const qreal availableHeight = std::max(std::min(display.height() * 0.75, kComfortableHeight), 1.0);

    // Everything but the text: the view with an empty text area.
    m_view->setRevealLayout(std::nullopt);
    const qreal chromeHeight = std::min<qreal>(m_view->sizeHint().height(), availableHeight);
    const qreal panelMaxHeight = std::max(display.height() - kDisplayMargin, 1.0);

    ClipboardRevealLayout layout = ClipboardRevealLayout::fit(m_view->displayText(), m_monospaced,
                                                              std::max(availableWidth - kHorizontalPadding, 1.0),
                                                              std::max(availableHeight - chromeHeight, 1.0));
    // A text beyond the comfortable height may grow to the display's whole height before it scrolls.
    if (layout.scrolls && layout.naturalHeight && *layout.naturalHeight <= panelMaxHeight - chromeHeight) {
        layout.scrolls = false;
        layout.textSize.setHeight(*layout.naturalHeight);
    }
    m_view->setRevealLayout(layout);

    const QSize size =
        m_view->sizeHint().boundedTo(QSizeF(availableWidth, panelMaxHeight).toSize()).expandedTo(QSize(1, 1));
    const QPointF centre = display.center();
    const QPoint origin(int(std::lround(centre.x() - size.width() / 2.0)),
                        int(std::lround(centre.y() - size.height() / 2.0)));
    m_window->setGeometry(QRect(origin, size));
    m_window->update();
}

} // namespace lumetra
