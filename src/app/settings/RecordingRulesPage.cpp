#include "app/settings/RecordingRulesPage.h"

#include "app/settings/AppPickerButton.h"
#include "app/settings/AppRecordingRulesModel.h"
#include "app/settings/RecordingRulesRows.h"
#include "app/settings/SettingsResetButton.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/SettingsSection.h"
#include "core/model/ClipboardPreferences.h"
#include "platform/settings/UserDefaults.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace lumetra {

RecordingRulesPage::RecordingRulesPage(QByteArray contentRecordingData, AppRecordingRulesModel *model,
                                       UserDefaults &defaults, const SettingsPageServices &services,
                                       const CancellationToken &lifetime, QWidget *parent)
    : QWidget(parent), m_model(model), m_defaults(defaults), m_lifetime(lifetime), m_icons(services.icons),
      m_contentRecordingData(std::move(contentRecordingData)), m_form(new SettingsForm(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);

    SettingsSection *content = m_form->addSection(strings::text("Clipboard Content"));
    content->setFooter(strings::text("Sensitive and automatically generated content are identified by the copying "
                                     "app’s markers."));
    for (const ContentRecordingRule rule : allContentRecordingRules()) {
        auto *row = new ContentRecordingSettingsRow(rule);
        connect(row->picker(), &RecordingModePicker::modeChosen, this,
                [this, rule](RecordingMode mode) { chooseContentMode(rule, mode); });
        content->addRow(row);
        m_contentRows.append(row);
    }

    m_apps = m_form->addSection(QString());
    // Without the pools (a window made without them) there is no picker to list applications on.
    if (services.pools) {
        m_picker = new AppPickerButton({services.pools->data, services.entries, services.icons, lifetime});
        connect(m_picker, &AppPickerButton::appsChosen, this, [this](const QList<QString> &ids) { addApps(ids); });
        m_picker->setToolTip(strings::text("Add app recording rules"));
    }
    m_apps->setHeader(strings::text("Apps"), m_picker);
    m_apps->setFooter(strings::text("Secure items require your login password or fingerprint to view or use. If "
                                    "several rules match, Ignore takes priority. Remove an app rule to use the "
                                    "clipboard content rules alone."));

    m_form->setResetButton(new SettingsResetButton([this] { reset(); }));

    // The stored content rules are the rows' source: any change of the key draws them again.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key != ClipboardPreferences::Key::contentRecordingRules)
            return;
        m_contentRecordingData =
            m_defaults.dataValue(ClipboardPreferences::Key::contentRecordingRules).value_or(QByteArray());
        showContentRules();
    });
    // The application rows make their controls as they come into view.
    m_form->scrollArea()->widget()->installEventFilter(this);
    m_form->scrollArea()->viewport()->installEventFilter(this);
    connect(m_model, &AppRecordingRulesModel::recordingAppsChanged, this, &RecordingRulesPage::showApps);
    connect(m_model, &AppRecordingRulesModel::rulesChanged, this, &RecordingRulesPage::showAppModes);
    showContentRules();
    showApps();
}

RecordingMode RecordingRulesPage::contentMode(ContentRecordingRule rule) const
{
    // Empty or undecodable data reads as the default rules.
    const ClipboardRules rules = ClipboardRules::fromStoredData(
        m_contentRecordingData.isEmpty() ? std::nullopt : std::optional<QByteArray>(m_contentRecordingData));
    return rules.*keyPath(rule);
}

void RecordingRulesPage::showContentRules()
{
    for (ContentRecordingSettingsRow *row : std::as_const(m_contentRows))
        row->picker()->showMode(contentMode(row->rule()));
}

void RecordingRulesPage::chooseContentMode(ContentRecordingRule rule, RecordingMode mode)
{
    // The stored rules afresh, not the page's copy: another writer may have been first.
    ClipboardRules rules = ClipboardPreferences::loadContentRecordingRules(m_defaults);
    rules.*keyPath(rule) = mode;
    ClipboardPreferences::saveContentRecordingRules(rules, m_defaults);
    // Stored or not, the rows show what is stored.
    showContentRules();
}

RecordingMode RecordingRulesPage::appMode(const QString &bundleID) const
{
    return m_model->rules().value(bundleID, RecordingMode::secure);
}

void RecordingRulesPage::showApps()
{
    m_apps->clearRows();
    m_appRows.clear();
    m_emptyState = nullptr;
    const QList<SourceApp> &apps = m_model->recordingApps();
    if (apps.isEmpty()) {
        m_emptyState = new panel::EmptyStateWidget;
        m_emptyState->setSymbol(QStringLiteral("app.dashed"));
        m_emptyState->setTitle(strings::text("No App Rules"));
        m_emptyState->setDescription(
            strings::text("Add an app to secure its copied content or exclude it from history."));
        m_emptyState->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_apps->addRow(m_emptyState);
        return;
    }
    AppRecordingRulesModel *model = m_model;
    // Tab goes through the rows in their order, after the control above them and before the reset.
    QWidget *previous = m_picker ? static_cast<QWidget *>(m_picker) : m_contentRows.last()->picker();
    for (const SourceApp &app : apps) {
        const QString id = app.bundleID;
        auto *row = new AppRecordingSettingsRow(app, *m_icons, m_lifetime);
        connect(row, &AppRecordingSettingsRow::removeRequested, model, [model, id] { model->remove(id); });
        row->setInstalled(model->isInstalled(id));
        row->showMode(appMode(id));
        connect(row, &AppRecordingSettingsRow::modeChosen, this, [this, row, id](RecordingMode mode) {
            // Only a rule that exists changes; a row whose rule is gone goes back to what it reads.
            m_model->setMode(mode, id);
            row->showMode(appMode(id));
        });
        m_apps->addRow(row);
        m_appRows.append(row);
        QWidget::setTabOrder(previous, row);
        previous = row;
    }
}

void RecordingRulesPage::showAppModes()
{
    for (AppRecordingSettingsRow *row : std::as_const(m_appRows))
        row->showMode(appMode(row->app().bundleID));
}

bool RecordingRulesPage::eventFilter(QObject *watched, QEvent *event)
{
    // Scrolling moves the form's body and a taller viewport shows more of it: rows may come into view
    // (a row that moves or is resized itself looks on its own).
    const QScrollArea *scroll = m_form->scrollArea();
    if ((watched == scroll->widget() && event->type() == QEvent::Move) ||
        (watched == scroll->viewport() && event->type() == QEvent::Resize)) {
        for (AppRecordingSettingsRow *row : std::as_const(m_appRows))
            row->buildIfInView();
    }
    return QWidget::eventFilter(watched, event);
}

void RecordingRulesPage::addApps(const QList<QString> &bundleIDs)
{
    AppRecordingRules rules = m_model->rules();
    for (const QString &id : bundleIDs) {
        if (!rules.contains(id))
            rules.insert(id, RecordingMode::secure);
    }
    if (rules != m_model->rules())
        m_model->setRules(rules);
}

void RecordingRulesPage::reset()
{
    ClipboardPreferences::saveContentRecordingRules(ClipboardRules::defaultRules(), m_defaults);
    m_model->setRules(ClipboardPreferences::Defaults::appRecordingRules());
}

} // namespace lumetra
