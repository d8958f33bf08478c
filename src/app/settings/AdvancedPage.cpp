/*
 * Builds the settings form from the values in `inputs`, then keeps controls and stored settings in
 * step in both directions. Each control gets its initial value before its change signal is
 * connected, so constructing the page writes nothing to the defaults. Reset goes the other way
 * round: it removes the stored keys first and then moves the controls with their signals blocked.
 * Footer and text limit are set through `showClickFooter` and `showTextLimit`, so construction and
 * reset show a value by the same rules.
 */
#include "app/settings/AdvancedPage.h"

#include "app/detail/DetailStrings.h"
#include "app/settings/SettingsPageInputs.h"
#include "app/settings/SettingsResetButton.h"
#include "app/telemetry/AnalyticsToggle.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/SettingsSection.h"
#include "core/model/ClipboardPreferences.h"
#include "platform/settings/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace lumetra {

namespace {
const QString kSwapClicksKey = QStringLiteral("swapMenuBarClicks");
const QString kCompatibilityCaptureKey = QStringLiteral("useCompatibilityCapture");
} // namespace

AdvancedPage::AdvancedPage(UserDefaults &defaults, const SettingsPageInputs &inputs, AppTelemetry *telemetry,
                           bool showsAnalytics, QWidget *parent)
    : QWidget(parent), m_defaults(defaults), m_telemetry(telemetry)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_form = new SettingsForm(this);
    layout->addWidget(m_form);

    // Without this row `m_analytics` stays null, which `reset` tests before it touches consent.
    if (showsAnalytics && telemetry) {
        SettingsSection *privacy = m_form->addSection(strings::text("Privacy"));
        m_analytics = new AnalyticsToggle(*telemetry);
        privacy->addRow(m_analytics);
    }

    SettingsSection *tray = m_form->addSection(strings::text("Tray Icon"));
    m_clickToggle = new QCheckBox(strings::text("Left-click to toggle clipboard"));
    m_clickToggle->setChecked(inputs.leftClickTogglesClipboard);
    tray->addRow(m_clickToggle);
    m_traySection = tray;
    // Set directly because `toggled` is not connected yet; with a stored false it would not fire
    // anyway, as the box starts unchecked.
    showClickFooter(inputs.leftClickTogglesClipboard);
    connect(m_clickToggle, &QCheckBox::toggled, this, [this](bool checked) {
        m_defaults.setBool(kSwapClicksKey, checked);
        showClickFooter(checked);
    });

    SettingsSection *recording = m_form->addSection(strings::text("Recording"));
    m_compatibilityToggle = new QCheckBox(strings::text("Use compatibility capture"));
    m_compatibilityToggle->setChecked(inputs.useCompatibilityCapture);
    recording->addRow(m_compatibilityToggle);
    recording->setFooter(strings::text("Enable only if some clipboard content isn\u2019t being captured. Uses periodic "
                                       "clipboard checks for compatibility."));
    connect(m_compatibilityToggle, &QCheckBox::toggled, this,
            [this](bool checked) { m_defaults.setBool(kCompatibilityCaptureKey, checked); });

    SettingsSection *clipboard = m_form->addSection(strings::text("Clipboard"));
    m_textLimit = new QComboBox;
    // Its placeholder is the limit in effect when the list does not offer it: a value, drawn as one.
    QPalette limitColours = m_textLimit->palette();
    limitColours.setColor(QPalette::PlaceholderText, limitColours.color(QPalette::ButtonText));
    m_textLimit->setPalette(limitColours);
    // The limit is kept as a qint64 in the item data: `showTextLimit` searches for that value and
    // the change handler reads it back, so the label is never parsed.
    for (const qint64 option : ClipboardPreferences::maximumTextLengthOptions())
        m_textLimit->addItem(textLimitTitle(option), QVariant::fromValue(option));
    clipboard->addRow(strings::text("Maximum text length"), m_textLimit);
    clipboard->setFooter(
        strings::text("Skip new clips whose text exceeds this limit. Image and file sizes aren\u2019t limited."));
    // Must stay ahead of the connect below. Otherwise showing a stored limit of -5 as the default
    // would also write that default over it.
    showTextLimit(inputs.maximumTextLength);
    connect(m_textLimit, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means that no option is selected. Its item data is invalid and would convert to
        // 0, which would store "No limit".
        if (index < 0)
            return;
        // The chosen option replaces a limit that was not in the list, so the old value must not
        // reappear as placeholder.
        m_textLimit->setPlaceholderText(QString());
        m_defaults.setInteger(ClipboardPreferences::Key::maximumTextLength,
                              m_textLimit->itemData(index).value<qint64>());
    });

    m_reset = new SettingsResetButton([this] { reset(); }, this);
    m_form->setResetButton(m_reset);
}

QString AdvancedPage::textLimitTitle(qint64 limit)
{
    if (limit == 0)
        return strings::text("No limit");
    return detail::groupedCountText("%lld characters", limit);
}

void AdvancedPage::reset()
{
    // Consent first, and only where the page offers it (a build with an endpoint): without one
    // nothing is recorded, and no reset touches consent. Assigning consent that holds notifies nobody.
    if (m_telemetry && m_analytics)
        m_telemetry->setEnabled(true);
    m_defaults.remove(kCompatibilityCaptureKey);
    m_defaults.remove(ClipboardPreferences::Key::maximumTextLength);
    m_defaults.remove(kSwapClicksKey);

    // The controls show the defaults without writing them again.
    const QSignalBlocker compatibility(m_compatibilityToggle);
    // The blockers last until the end of the function. They also silence the handler that updates
    // the footer, which is why `showClickFooter` is called explicitly below.
    const QSignalBlocker clicks(m_clickToggle);
    const QSignalBlocker limit(m_textLimit);
    // With signals on, this could write false under the key that was just removed.
    m_compatibilityToggle->setChecked(false);
    m_clickToggle->setChecked(false);
    showClickFooter(false);
    showTextLimit(ClipboardPreferences::Defaults::maximumTextLength);
}

QLabel *AdvancedPage::clickFooter() const
{
    return m_traySection->footerLabel();
}

void AdvancedPage::showClickFooter(bool leftClickToggles)
{
    m_traySection->setFooter(leftClickToggles
                                 ? strings::text("Right-click opens the menu.")
                                 : strings::text("Left-click opens the menu. Right-click toggles the clipboard."));
}

void AdvancedPage::showTextLimit(qint64 limit)
{
    // A negative limit is not in effect: the recorder uses the default.
    if (limit < 0)
        limit = ClipboardPreferences::Defaults::maximumTextLength;
    // `findData` gives -1 for a limit the list lacks. That index clears the selection, and only
    // then is the placeholder drawn. For a listed limit the placeholder is emptied.
    const int index = m_textLimit->findData(QVariant::fromValue(limit));
    m_textLimit->setCurrentIndex(index);
    m_textLimit->setPlaceholderText(index < 0 ? textLimitTitle(limit) : QString());
}

} // namespace lumetra
