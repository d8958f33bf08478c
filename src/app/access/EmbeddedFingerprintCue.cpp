/*
 * Paints a small round badge whose look follows one flag, and reports when the badge can be seen
 * in an active window. Showing the widget and activating its window both queue the same check,
 * which emits the signal with the request given at construction. The looping animation only
 * schedules repaints; painting reads its current value and turns it into the strength of the ring.
 */
#include "app/access/EmbeddedFingerprintCue.h"

#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace lumetra {

EmbeddedFingerprintCue::EmbeddedFingerprintCue(std::shared_ptr<ItemAuthenticationRequest> request, QWidget *parent)
    : QWidget(parent), m_request(std::move(request))
{
    setFixedSize(kSize, kSize);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(cueText());
    setToolTip(cueText());
    m_pulse.setStartValue(0.0);
    m_pulse.setEndValue(1.0);
    m_pulse.setDuration(1200);
    m_pulse.setLoopCount(-1);
    connect(&m_pulse, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

QString EmbeddedFingerprintCue::cueText()
{
    return strings::text("Touch the fingerprint reader");
}

void EmbeddedFingerprintCue::setEvaluating(bool evaluating)
{
    if (m_evaluating == evaluating)
        return;
    m_evaluating = evaluating;
    if (evaluating)
        m_pulse.start();
    else
        m_pulse.stop();
    // Needed above all when the pulse stops: no further value change arrives then, so without this
    // the last ring would stay on the screen.
    update();
}

void EmbeddedFingerprintCue::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colors = palette();
    const QColor accent = panel::accentColor(colors);
    // The inset leaves room for the pens: at 32 pixels the disc spans 1.5 to 30.5, and the ring,
    // inset to 2 to 30 with a pen 2 wide, covers 1 to 31.
    const QRectF badge = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);

    // The badge sits on the lock symbol: a disc in the window's colour keeps the symbol readable.
    painter.setPen(QPen(panel::separatorColor(colors), 1));
    painter.setBrush(colors.color(QPalette::Window));
    painter.drawEllipse(badge);
    if (m_evaluating) {
        // A ring that breathes while the reader waits for a finger.
        const qreal phase = m_pulse.currentValue().toReal();
        // Rises and falls in a straight line: phase 0 gives 0.35, 0.25 gives 0.675, 0.5 gives 1.0
        // and 1 gives 0.35 again, so the loop restarts without a jump.
        const qreal strength = 0.35 + 0.65 * (phase < 0.5 ? phase * 2 : (1 - phase) * 2);
        painter.setPen(QPen(panel::withOpacity(accent, strength), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    const int symbol = 20;
    const QPixmap pixmap =
        panel::symbolPixmap(QStringLiteral("touchid"), symbol,
                            m_evaluating ? accent : panel::secondaryLabelColor(colors), devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - symbol) / 2.0, (height() - symbol) / 2.0), pixmap);
}

void EmbeddedFingerprintCue::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    checkReadinessSoon();
}

bool EmbeddedFingerprintCue::event(QEvent *event)
{
    // A window passes its activation on to its visible widgets only, so another window's
    // activation never arrives here.
    if (event->type() == QEvent::WindowActivate)
        checkReadinessSoon();
    return QWidget::event(event);
}

void EmbeddedFingerprintCue::checkReadinessSoon()
{
    // Dropped with the cue when it goes first.
    QMetaObject::invokeMethod(this, &EmbeddedFingerprintCue::notifyIfReady, Qt::QueuedConnection);
}

void EmbeddedFingerprintCue::notifyIfReady()
{
    const QWidget *top = window();
    // Tested when the queued call runs, since the window may have been hidden or deactivated in
    // between. A failed test emits nothing; the next show or activation queues another.
    if (isVisible() && top && top->isVisible() && top->isActiveWindow())
        Q_EMIT ready(m_request);
}

} // namespace lumetra
