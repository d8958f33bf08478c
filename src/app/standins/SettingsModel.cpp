/*
 * Implements page navigation over a history list, and wires the settings model to its
 * collaborators.
 */
#include "app/standins/SettingsModel.h"

namespace lumetra {

SettingsNavigation::SettingsNavigation(QObject *parent) : QObject(parent), m_history({SettingsPage::general}) {}

void SettingsNavigation::navigate(SettingsPage page)
{
    if (page == current())
        return;
    // Keeps entries up to the current one: from general at index 0, going to typing gives two
    // entries and index 1. Going back to general then appends a third.
    m_history.resize(m_index + 1);
    m_history.append(page);
    m_index = m_history.size() - 1;
    Q_EMIT changed();
}

AppRecordingRulesModel::AppRecordingRulesModel(std::shared_ptr<SystemClipboard> provider, AppRecordingRules rules,
                                               QObject *parent)
    : QObject(parent), m_provider(std::move(provider)), m_rules(std::move(rules))
{}

SettingsModel::SettingsModel(std::shared_ptr<ClipboardHistory> history, AppRecordingRulesModel *recordingRules,
                             SnippetShortcuts *shortcuts, QObject *parent)
    : QObject(parent), m_history(std::move(history)), m_recordingRules(recordingRules), m_shortcuts(shortcuts),
      m_navigation(new SettingsNavigation(this))
{
    // Hands ownership to this object, which deletes the rules model with its other children; the
    // pointer must not be null.
    m_recordingRules->setParent(this);
}

} // namespace lumetra
