/*
 * Builds the general settings page and carries out its actions. The constructor adds a section for
 * each service it is given, then the history section. The period picker and the stored setting are
 * tied both ways: a pick by the user writes the key, and a change of the key redraws the picker.
 * Clearing goes from the question in confirmClearHistory through clearHistory to runClear, a
 * static coroutine that works only with guarded pointers, since the page, the model or the window
 * may be gone before it ends.
 */
#include "app/settings/GeneralPage.h"

#include "app/settings/AppUpdater.h"
#include "app/settings/LoginItemModel.h"
#include "app/settings/LoginItemToggle.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsResetButton.h"
#include "app/settings/UpdateViews.h"
#include "app/tasks/Job.h"
#include "app/ui/DialogWindow.h"
#include "app/ui/HistoryPeriodTitle.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/InterfaceStyle.h"
#include "app/ui/LegibleStyle.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/SettingsSection.h"
#include "core/model/ClipboardPreferences.h"
#include "platform/settings/UserDefaults.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumetra {

namespace {

// The colour of a destructive button's title, readable on the face a style draws for light and dark
// buttons.
void styleDestructiveButton(QPushButton *button)
{
    QPalette palette = button->palette();
    // A light red is the starting point on dark palettes and a deep red on light ones; both are
    // measured against the button face that is really drawn, not the plain palette colour.
    const QColor red = panel::legibleOn(panel::isDark(palette) ? QColor(0xff, 0x8a, 0x82) : QColor(0xc4, 0x1e, 0x2a),
                                        appearance::drawnButtonFace(palette.color(QPalette::Button)),
                                        palette.color(QPalette::ButtonText));
    // Only the active and inactive groups change, so a disabled button keeps its usual disabled
    // text colour.
    palette.setColor(QPalette::Active, QPalette::ButtonText, red);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, red);
    button->setPalette(palette);
}

// A row with a label at the leading edge and its control at the trailing edge.
QWidget *makeLabelledRow(const QString &label, QWidget *control)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *text = new QLabel(label, row);
    text->setTextFormat(Qt::PlainText);
    // The buddy ties the label to its control for keyboard focus and assistive tools.
    text->setBuddy(control);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    // The picker and the clear button arrive here without a parent; from now on the row owns them.
    control->setParent(row);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

GeneralPage::GeneralPage(HistoryPeriod historyPeriod, SettingsModel *model, UserDefaults &defaults,
                         const SettingsPageServices &services, const CancellationToken &lifetime, QWidget *parent)
    : QWidget(parent), m_model(model), m_defaults(defaults), m_services(services), m_lifetime(lifetime),
      m_form(new SettingsForm(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);

    // A section whose service is missing (a window made without it) is left out.
    if (services.loginItem) {
        // m_loginToggle stays null when the service is missing, so callers of loginItemToggle()
        // must expect null. The same holds for m_updates and m_check below.
        SettingsSection *startup = m_form->addSection(strings::text("Startup"));
        m_loginToggle = new LoginItemToggle(services.loginItem);
        startup->addRow(m_loginToggle);
    }

    if (services.updater) {
        SettingsSection *updates = m_form->addSection(strings::text("Updates"));
        m_updates = new UpdatePreferences(*services.updater);
        updates->addRow(m_updates);
        // Without an update feed there is nothing to check: the button is absent, not greyed.
        if (services.telemetry && services.updater->hasFeed()) {
            auto *footer = new QWidget;
            auto *footerLayout = new QHBoxLayout(footer);
            footerLayout->setContentsMargins(0, 0, 0, 0);
            footerLayout->addStretch(1);
            m_check = new CheckForUpdatesButton(*services.updater, *services.telemetry, footer);
            // Inside a dialog, an auto-default button can be pressed by the Enter key; turned off,
            // Enter in another control does not start a check.
            m_check->setAutoDefault(false);
            footerLayout->addWidget(m_check);
            updates->setFooterWidget(footer);
        }
    }

    SettingsSection *history = m_form->addSection(strings::text("History"));
    auto *keep = new QWidget;
    auto *keepLayout = new QVBoxLayout(keep);
    keepLayout->setContentsMargins(0, 0, 0, 0);
    keepLayout->setSpacing(4);
    m_period = new QComboBox;
    // Each item shows a translated title and carries the raw value as its data. Storing and
    // looking up use the raw value, so neither depends on the interface language.
    for (const HistoryPeriod period : allHistoryPeriods())
        m_period->addItem(title(period), toRaw(period));
    m_period->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    keepLayout->addWidget(makeLabelledRow(strings::text("Keep history for"), m_period));
    auto *description = new QLabel(strings::text("Choose how long Lumetra keeps your clipboard history."), keep);
    description->setTextFormat(Qt::PlainText);
    description->setWordWrap(true);
    appearance::makeCaption(description, palette());
    keepLayout->addWidget(description);
    history->addRow(keep);
    m_clear = new QPushButton(strings::interface("Clear History") + QStringLiteral("…"));
    // Here too Enter must not press the button by accident, as it leads to a deletion.
    m_clear->setAutoDefault(false);
    styleDestructiveButton(m_clear);
    history->addRow(makeLabelledRow(strings::text("Clipboard history"), m_clear));

    m_form->setResetButton(new SettingsResetButton([this] { reset(); }));

    showHistoryPeriod(historyPeriod);
    // Only the user's pick writes; showing a period is not one.
    connect(m_period, &QComboBox::activated, this, [this](int index) {
        m_defaults.setString(ClipboardPreferences::Key::historyPeriod, m_period->itemData(index).toString());
    });
    // The signal names the key that changed, so other settings are passed over. The period is read
    // back from the store, which also picks up changes made outside this page.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == ClipboardPreferences::Key::historyPeriod)
            showHistoryPeriod(ClipboardPreferences::historyPeriod(m_defaults));
    });
    connect(m_clear, &QPushButton::clicked, this, &GeneralPage::confirmClearHistory);
}

HistoryPeriod GeneralPage::shownHistoryPeriod() const
{
    // The fallback applies when the current item's data does not name a period, for instance when
    // nothing is selected.
    return historyPeriodFromRaw(m_period->currentData().toString()).value_or(kDefaultHistoryPeriod);
}

void GeneralPage::showHistoryPeriod(HistoryPeriod period)
{
    // setCurrentIndex does not emit activated, so showing a period cannot write it back and start
    // a loop with the changed handler. When no item holds the raw value, findData gives -1 and the
    // picker is left without a selection.
    m_period->setCurrentIndex(m_period->findData(toRaw(period)));
}

// Works on the services and the store and leaves the picker alone; that follows through the
// changed connection.
void GeneralPage::reset()
{
    // Each step runs whatever the one before did; a failed unregistration shows the toggle's alert.
    if (m_services.loginItem)
        m_services.loginItem->setEnabled(false);
    // Stores the period as a value instead of removing the key, so what is kept does not hang on a
    // fallback.
    m_defaults.setString(ClipboardPreferences::Key::historyPeriod, toRaw(HistoryPeriod::oneYear));
    // Each setter reads the updater's settings again once it has written its own.
    if (m_services.updater) {
        m_services.updater->setAutomaticallyDownloadsUpdates(false);
        m_services.updater->setAutomaticallyChecksForUpdates(false);
    }
}

void GeneralPage::confirmClearHistory()
{
    // One question at a time. The pointer is guarded and turns null by itself once the closed
    // alert is deleted, so no code has to reset it.
    if (m_confirmation)
        return;
    auto *alert = new QMessageBox(window());
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(strings::text("Clear all clipboard history?"));
    alert->setText(strings::text("Clear all clipboard history?"));
    alert->setInformativeText(
        strings::text("History items will be deleted and cannot be recovered. Saved snippets will be kept."));
    QPushButton *clear = alert->addButton(strings::interface("Clear History"), QMessageBox::DestructiveRole);
    QPushButton *cancel = alert->addButton(strings::interface("Cancel"), QMessageBox::RejectRole);
    ui::widenMessage(alert);
    styleDestructiveButton(clear);
    // Cancel is both the default and the escape button, so neither Enter nor Escape deletes
    // anything unless the user has moved to the other button.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    ui::useDialogFlags(alert);
    connect(alert, &QMessageBox::finished, this, [this, alert, clear] {
        // The button itself is compared because the result code is not a standard button value for
        // buttons added with their own text. The page is the connection's context, so an answer
        // given after it is destroyed does nothing.
        if (alert->clickedButton() == clear)
            clearHistory();
    });
    m_confirmation = alert;
    // Returns at once, without a nested event loop; the answer arrives through finished.
    alert->open();
}

void GeneralPage::clearHistory()
{
    // Not kept: the clear runs to its end also when the page goes meanwhile.
    startJob(m_lifetime, &GeneralPage::runClear, QPointer<SettingsModel>(m_model), QPointer<GeneralPage>(this),
             QPointer<QWidget>(window()));
}

// The parameters are taken by value so that they live in the coroutine's frame; references could
// dangle after the first suspension.
QCoro::Task<> GeneralPage::runClear(QPointer<SettingsModel> model, QPointer<GeneralPage> page, QPointer<QWidget> window,
                                    CancellationToken token)
{
    // The model may be gone before the job gets to run.
    if (!model)
        co_return;
    // The model is used only up to this call. After the wait, just the guarded pointers and the
    // token are read.
    QCoro::Task<bool> clearing = model->clearHistory(token);
    const bool cleared = co_await clearing;
    // A cancellation is never reported; success shows nothing.
    if (token.isCancelled())
        co_return;
    // The window decides whether the failure is shown, not the page, so the user hears of it even
    // when the page has been destroyed meanwhile.
    if (!cleared && window) {
        QMessageBox *alert = showClearFailure(window);
        if (page)
            page->m_failure = alert;
    }
    // Tested on its own, since the page may be gone while the window is still there.
    if (page)
        Q_EMIT page->clearFinished(cleared);
}

// The window owns the alert, which deletes itself on closing; keep the result only in a guarded
// pointer, as m_failure does.
QMessageBox *GeneralPage::showClearFailure(QWidget *window)
{
    auto *alert = new QMessageBox(window);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(strings::text("Couldn’t clear the clipboard history. Try again."));
    alert->setText(strings::text("Couldn’t clear the clipboard history. Try again."));
    alert->addButton(strings::text("OK"), QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
    return alert;
}

} // namespace lumetra
