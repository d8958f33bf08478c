#pragma once
// The shortcut row of the snippet editor form: the label "Shortcut", a shortcut recorder for the
// snippet's global combination and a picker of what the shortcut does ("Copy to Clipboard" or
// "Type Text"). It shows the values it is given and reports the user's edits; the form binds it to
// the draft being edited, so nothing reaches the store or the hot keys until the draft is saved.
//
// The recorder refuses every kind of conflict the hot-key registry knows (a chord of an in-app
// command, one another program holds, one not allowed at all) with the registry's own alert, then
// a combination held by one of the application's shortcuts or by another snippet with the
// registry's sentence; the snippet being edited never conflicts with itself. The picker is
// disabled without a combination (and still shows the chosen action); "Type Text" cannot be
// chosen for content that cannot be typed.
//
// GUI thread only.
#include "core/model/SnippetRecord.h"
#include "platform/hotkeys/HotKeyCombination.h"

#include <QUuid>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;

namespace lumetra {

class GlobalHotKeyRegistry;
class ShortcutRecorder;
class SnippetShortcuts;

class SnippetShortcutEditor final : public QWidget {
    Q_OBJECT

public:
    // `hotKeys` and `shortcuts` must outlive the row. No combination, the action "Copy to
    // Clipboard", typeable content, no snippet left out of the conflict check.
    SnippetShortcutEditor(GlobalHotKeyRegistry &hotKeys, SnippetShortcuts &shortcuts, QWidget *parent = nullptr);
    ~SnippetShortcutEditor() override;

    // The stored snippet the conflict check leaves out: the one being edited; none for a new
    // snippet, also one seeded from stored content.
    void setStoredSnippet(std::optional<QUuid> id) { m_storedSnippet = id; }
    const std::optional<QUuid> &storedSnippet() const { return m_storedSnippet; }

    // Shows the values; none of them is reported as an edit.
    void setCombination(std::optional<HotKeyCombination> combination);
    std::optional<HotKeyCombination> combination() const;
    void setAction(SnippetShortcut::Action action);
    SnippetShortcut::Action action() const { return m_action; }
    void setCanTypeContent(bool canType);

    // Whether the recorder is to have keyboard focus: it takes it (and records) or gives it up at
    // once while the row is shown, else when the row is next shown.
    void setRecorderFocused(bool focused);

    ShortcutRecorder *recorder() const { return m_recorder; }
    QComboBox *actionPicker() const { return m_picker; }

Q_SIGNALS:
    // The user recorded a combination or cleared it.
    void combinationEdited(std::optional<HotKeyCombination> combination);
    // The user chose an action.
    void actionEdited(SnippetShortcut::Action action);

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void refreshPicker();
    void applyRecorderFocus();

    SnippetShortcuts &m_shortcuts;
    QLabel *m_label;
    ShortcutRecorder *m_recorder;
    QComboBox *m_picker;
    std::optional<QUuid> m_storedSnippet;
    SnippetShortcut::Action m_action = SnippetShortcut::Action::copy;
    bool m_canTypeContent = true;
    bool m_recorderFocused = false;
    // A focus to apply once the row is shown.
    bool m_focusPending = true;
    // The recorder took the focus in an inactive window: it records once the window is active.
    bool m_recordOnActivation = false;
};

} // namespace lumetra
