#pragma once
// The settings window's Shortcuts page. "App Shortcuts": the recorders of the application's two
// global shortcuts ("toggleClipboard", "typeClipboard"; what they record takes effect at once), and
// the switch of clipboard typing; the whole section is disabled until the snippets were loaded once.
// "Snippet Shortcuts": every snippet that carries a shortcut, one row each with Edit and Remove (a
// progress bar while nothing was loaded yet, a sentence when no snippet has a shortcut), then the
// registry's error line with "Try Again". Below the scrolling form, a bar with the text of a refused
// or failed restore and "Restore App Shortcut Defaults" (snippet shortcuts are kept).
//
// Both recorders block every kind of conflict and refuse a combination the other application
// shortcut or a snippet holds, naming its holder. Switching clipboard typing on asks whether typing
// is possible and, when it is not, brings up the permission window; the switch stays on.
//
// The page reloads the snippets once when it is first shown; that load ends with the page. Try
// Again, Remove and the restore run under the given lifetime, to their end even when the page
// goes. The page follows the registry: its list, its error, the removals under way and the
// combinations another program holds.
//
// Threading: GUI thread only.
#include "app/tasks/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace lumetra {

class AccessibilityPermissionModel;
class ClipboardTypingShortcut;
class GlobalHotKeyRegistry;
class SettingsForm;
class SettingsSection;
class ShortcutRecorder;
class SnippetShortcutSettingsRow;
class SnippetShortcuts;

class ShortcutsSettingsView : public QWidget {
    Q_OBJECT

public:
    struct Services {
        // The registry of snippet shortcuts; required, and must outlive the page.
        SnippetShortcuts *shortcuts = nullptr;
        // Whether the page may edit or remove a snippet's shortcut (it still has one and its
        // removal is not under way); none: always.
        std::function<bool(const QUuid &)> canRemoveShortcut;
        // The global hot-key registry of the recorders; without it the page shows no recorder.
        GlobalHotKeyRegistry *hotKeys = nullptr;
        // The clipboard-typing switch; without it the page shows no switch.
        ClipboardTypingShortcut *clipboardTyping = nullptr;
        // Asked when typing is switched on; without it nothing is asked.
        AccessibilityPermissionModel *accessibility = nullptr;
        // Try Again, Remove and the restore run until this is cancelled.
        CancellationToken lifetime;
    };

    // What the list of snippet shortcuts shows.
    enum class ListState { loading, empty, rows };

    explicit ShortcutsSettingsView(Services services, QWidget *parent = nullptr);
    ~ShortcutsSettingsView() override;

    ListState listState() const { return m_listState; }
    SettingsForm *form() const { return m_form; }
    SettingsSection *appShortcutsSection() const { return m_appSection; }
    SettingsSection *snippetShortcutsSection() const { return m_snippetSection; }
    ShortcutRecorder *toggleClipboardRecorder() const { return m_toggleRecorder; }
    ShortcutRecorder *typeClipboardRecorder() const { return m_typeRecorder; }
    QCheckBox *typingSwitch() const { return m_typingSwitch; }
    QProgressBar *loadingIndicator() const { return m_loadingIndicator; }
    QLabel *emptyLabel() const { return m_empty; }
    // The registry's error line and its button (hidden while there is no error).
    QLabel *errorLabel() const { return m_errorLabel; }
    QPushButton *tryAgainButton() const { return m_tryAgain; }
    QWidget *errorLine() const { return m_errorLine; }
    // The rows shown, in list order.
    QList<SnippetShortcutSettingsRow *> rows() const;
    SnippetShortcutSettingsRow *row(const QUuid &snippet) const { return m_rows.value(snippet); }
    QWidget *bottomBar() const { return m_bottomBar; }
    QLabel *resetErrorLabel() const { return m_resetErrorText; }
    QPushButton *restoreButton() const { return m_restore; }
    // The text of the last refused or failed restore; none at first and after a success.
    const std::optional<QString> &resetError() const { return m_resetError; }

    // What the page's buttons do.
    void tryAgain();
    void restoreDefaults();
    void editSnippet(const QUuid &snippet);
    void removeShortcut(const QUuid &snippet);

Q_SIGNALS:
    // A restore the page started has ended (and shown its outcome).
    void restoreFinished();
    // Edit was chosen on a snippet's row whose shortcut may still be acted on: the editor is wanted
    // on the snippet's shortcut field.
    void openSnippetRequested(const QUuid &snippet);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildAppShortcuts();
    void buildBottomBar();
    void follow();
    void setResetError(std::optional<QString> error);
    void restyle();
    static QCoro::Task<> runRestore(QPointer<SnippetShortcuts> shortcuts, QPointer<ShortcutsSettingsView> page,
                                    CancellationToken token);

    const Services m_services;
    SnippetShortcuts *const m_shortcuts;
    ListState m_listState = ListState::loading;
    std::optional<QString> m_resetError;
    bool m_reloadStarted = false;
    SettingsForm *m_form = nullptr;
    SettingsSection *m_appSection = nullptr;
    SettingsSection *m_snippetSection = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    ShortcutRecorder *m_toggleRecorder = nullptr;
    ShortcutRecorder *m_typeRecorder = nullptr;
    QCheckBox *m_typingSwitch = nullptr;
    QWidget *m_loading = nullptr;
    QProgressBar *m_loadingIndicator = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_errorLine = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_tryAgain = nullptr;
    QHash<QUuid, SnippetShortcutSettingsRow *> m_rows;
    QList<QWidget *> m_shown; // the list's widgets in the section, in order
    QWidget *m_bottomBar = nullptr;
    QWidget *m_resetErrorLine = nullptr;
    QLabel *m_resetErrorIcon = nullptr;
    QLabel *m_resetErrorText = nullptr;
    QPushButton *m_restore = nullptr;
    // Last: ends the page's own reload with the page.
    CancellationSource m_pageLifetime;
};

} // namespace lumetra
