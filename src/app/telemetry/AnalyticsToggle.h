#pragma once
// The switch through which the user gives or withdraws consent to usage analytics and crash
// reports: a check box titled "Help improve Lumetra" with its explanation below in a smaller,
// secondary text. Bound both ways to AppTelemetry's consent. GUI thread only.
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;

namespace lumetra {

class AppTelemetry;

class AnalyticsToggle : public QWidget {
    Q_OBJECT

public:
    explicit AnalyticsToggle(AppTelemetry &telemetry, QWidget *parent = nullptr);

    QCheckBox *toggle() const { return m_toggle; }
    QLabel *explanation() const { return m_explanation; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applySecondaryStyle();

    QPointer<AppTelemetry> m_telemetry;
    QCheckBox *m_toggle;
    QLabel *m_explanation;
};

} // namespace lumetra
