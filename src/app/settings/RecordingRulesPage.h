#pragma once
// The Recording Rules page: how marked content and the copies of chosen applications are recorded.
//
// "Clipboard Content" has one row per content rule (copies from other devices, marked as sensitive,
// marked as automatically generated), each drawn from the data stored under
// "contentRecordingRules" (absent, empty, undecodable or mistyped data reads as the default
// rules) and drawn again whenever that key changes. A choice reads the stored rules afresh, changes
// its rule and stores all three (the defaults remove the key); the page never writes anything
// else for it.
//
// "Apps" lists the applications of the per-application rules model as it has named them, each with
// secure or ignore, or the empty state "No App Rules"; "Add Apps…" adds rules (secure) for the
// applications chosen that have none. A row's picker reads the model's rule (secure when there is
// none, as while a removed row waits for the list to be named again) and changes only a rule that
// exists. "Restore Defaults" stores the default content rules and the default application rules.
//
// Threading: GUI thread only; the names are resolved by the model off the GUI thread.
#include "app/settings/SettingsPageServices.h"
#include "app/tasks/Cancellation.h"
#include "core/model/ClipboardRules.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

namespace lumetra {

class AppPickerButton;
class AppRecordingRulesModel;
class AppRecordingSettingsRow;
class ContentRecordingSettingsRow;
class SettingsForm;
class SettingsSection;
class UserDefaults;
namespace panel {
class EmptyStateWidget;
}

class RecordingRulesPage : public QWidget {
    Q_OBJECT
public:
    // `contentRecordingData`: what is stored under "contentRecordingRules" as the page is made
    // (empty when nothing or another type is stored). Everything given must outlive the page.
    RecordingRulesPage(QByteArray contentRecordingData, AppRecordingRulesModel *model, UserDefaults &defaults,
                       const SettingsPageServices &services, const CancellationToken &lifetime,
                       QWidget *parent = nullptr);

    // Adds a secure rule for each identifier without one (once per identifier), in one assignment;
    // nothing is stored when every identifier has a rule already.
    void addApps(const QList<QString> &bundleIDs);
    // The page's "Restore Defaults": the default content rules, then the default application rules.
    void reset();

    // The mode a content row shows.
    RecordingMode contentMode(ContentRecordingRule rule) const;
    const QList<ContentRecordingSettingsRow *> &contentRows() const { return m_contentRows; }
    const QList<AppRecordingSettingsRow *> &appRows() const { return m_appRows; }
    panel::EmptyStateWidget *emptyState() const { return m_emptyState; }
    AppPickerButton *pickerButton() const { return m_picker; }
    SettingsSection *appsSection() const { return m_apps; }
    SettingsForm *form() const { return m_form; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showContentRules();
    void chooseContentMode(ContentRecordingRule rule, RecordingMode mode);
    void showApps();
    void showAppModes();
    RecordingMode appMode(const QString &bundleID) const;

    AppRecordingRulesModel *const m_model;
    UserDefaults &m_defaults;
    const CancellationToken m_lifetime;
    SourceAppIcons *const m_icons;
    QByteArray m_contentRecordingData;
    SettingsForm *m_form;
    SettingsSection *m_apps = nullptr;
    AppPickerButton *m_picker = nullptr;
    QList<ContentRecordingSettingsRow *> m_contentRows;
    QList<AppRecordingSettingsRow *> m_appRows;
    panel::EmptyStateWidget *m_emptyState = nullptr;
};

} // namespace lumetra
