/*
 * Shows the telemetry consent as a check box with a caption and keeps it in step with
 * AppTelemetry. A click travels through toggled to AppTelemetry::setEnabled, and a change made
 * elsewhere comes back through enabledChanged. The caption is restyled when the widget's palette
 * or font changes.
 */
#include "app/telemetry/AnalyticsToggle.h"

#include "app/telemetry/AppTelemetry.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/InterfaceStyle.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace lumetra {

AnalyticsToggle::AnalyticsToggle(AppTelemetry &telemetry, QWidget *parent)
    : QWidget(parent), m_telemetry(&telemetry), m_toggle(new QCheckBox(strings::text("Help improve Lumetra"), this)),
      m_explanation(new QLabel(
          strings::text("Share usage analytics and crash reports. Clipboard content is never included."), this))
{
    m_explanation->setWordWrap(true);
    // Shows the translated text literally instead of letting the label detect rich text in it.
    m_explanation->setTextFormat(Qt::PlainText);
    m_explanation->setBuddy(m_toggle);

    // The explanation starts where the title's text starts, beside the box rather than under it.
    QStyleOptionButton option;
    option.initFrom(m_toggle);
    // Asks the style in use for both widths: an indicator of 16 pixels with a spacing of 6 would
    // indent the explanation by 22.
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, m_toggle) +
                       style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, m_toggle);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_toggle);
    auto *explanationRow = new QHBoxLayout;
    explanationRow->setContentsMargins(indent, 0, 0, 0);
    explanationRow->addWidget(m_explanation);
    layout->addLayout(explanationRow);
    applySecondaryStyle();

    // Set before toggled is connected, so showing the stored consent does not count as a choice by
    // the user.
    m_toggle->setChecked(telemetry.isEnabled());
    connect(m_toggle, &QCheckBox::toggled, this, [this](bool checked) {
        // The QPointer turns null if the telemetry object is destroyed first; a click then changes
        // only the box.
        if (m_telemetry)
            m_telemetry->setEnabled(checked);
    });
    connect(&telemetry, &AppTelemetry::enabledChanged, this, [this](bool enabled) {
        // Without the blocker, a change made elsewhere would come back as toggled and call
        // setEnabled again. Other listeners to the box's toggled signal do not hear of such
        // changes either.
        const QSignalBlocker blocker(m_toggle);
        m_toggle->setChecked(enabled);
    });
}

void AnalyticsToggle::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        applySecondaryStyle();
}

void AnalyticsToggle::applySecondaryStyle()
{
    appearance::makeCaption(m_explanation, palette());
}

} // namespace lumetra
