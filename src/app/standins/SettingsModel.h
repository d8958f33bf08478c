#pragma once
// Stand-ins for the settings window's models, until the settings layer brings the real ones: the
// page navigation with its history, the settings model that holds it with the collaborators the
// pages use, and the per-application recording-rules model.
//
// Threading: GUI thread only.
#include "core/model/ClipboardPreferences.h"

#include <QList>
#include <QObject>
#include <QUuid>
#include <functional>
#include <memory>

namespace lumetra {

class ClipboardHistory;
class SnippetShortcuts;
class SystemClipboard;

enum class SettingsPage { general, shortcuts, recordingRules, typing, advanced, support };

// The pages the settings window went through and the one it shows.
class SettingsNavigation : public QObject {
    Q_OBJECT

public:
    // On the General page.
    explicit SettingsNavigation(QObject *parent = nullptr);

    const QList<SettingsPage> &history() const { return m_history; }
    qsizetype index() const { return m_index; }
    SettingsPage current() const { return m_history.at(m_index); }

    // Nothing when `page` is the current one; otherwise the pages after the current one are dropped
    // and `page` is appended and shown.
    void navigate(SettingsPage page);

Q_SIGNALS:
    void changed();

private:
    QList<SettingsPage> m_history;
    qsizetype m_index = 0;
};

// The applications' recording rules as the Recording Rules page edits them.
class AppRecordingRulesModel : public QObject {
    Q_OBJECT

public:
    // Names applications through `provider`; `rules` are those read at start.
    AppRecordingRulesModel(std::shared_ptr<SystemClipboard> provider, AppRecordingRules rules,
                           QObject *parent = nullptr);

    const std::shared_ptr<SystemClipboard> &provider() const { return m_provider; }
    const AppRecordingRules &rules() const { return m_rules; }

private:
    const std::shared_ptr<SystemClipboard> m_provider;
    AppRecordingRules m_rules;
};

class SettingsModel : public QObject {
    Q_OBJECT

public:
    // On the General page. `recordingRules` becomes the model's; `shortcuts` must outlive it.
    SettingsModel(std::shared_ptr<ClipboardHistory> history, AppRecordingRulesModel *recordingRules,
                  SnippetShortcuts *shortcuts, QObject *parent = nullptr);

    const std::shared_ptr<ClipboardHistory> &history() const { return m_history; }
    AppRecordingRulesModel *recordingRules() const { return m_recordingRules; }
    SnippetShortcuts *shortcuts() const { return m_shortcuts; }
    SettingsNavigation *navigation() const { return m_navigation; }

    // Called with a snippet the Shortcuts page asks to open; does nothing until set.
    void setOnOpenSnippet(std::function<void(const QUuid &snippet)> action) { m_onOpenSnippet = std::move(action); }
    const std::function<void(const QUuid &)> &onOpenSnippet() const { return m_onOpenSnippet; }

private:
    const std::shared_ptr<ClipboardHistory> m_history;
    AppRecordingRulesModel *const m_recordingRules;
    SnippetShortcuts *const m_shortcuts;
    SettingsNavigation *const m_navigation;
    std::function<void(const QUuid &)> m_onOpenSnippet;
};

} // namespace lumetra
