#pragma once
// Stand-in for the editor window's model, until the editor brings the real one: the item-action
// handler and snippet-shortcut registry it shares with the rest of the application, the phases the
// application model looks at, and opening, which only asks for the window to be presented.
//
// Threading: GUI thread only.
#include "app/items/ClipboardEditorDestination.h"

#include <QObject>
#include <QUuid>
#include <functional>
#include <optional>

namespace lumetra {

class ItemActionHandler;
class SnippetShortcuts;

// What the editor is asked to do. Only opening exists here.
struct ClipboardEditorAction {
    enum class Kind { open };
    Kind kind = Kind::open;
    ClipboardEditorDestination destination;

    static ClipboardEditorAction open(ClipboardEditorDestination destination)
    {
        return {Kind::open, std::move(destination)};
    }
};

class ClipboardEditorModel : public QObject {
    Q_OBJECT

public:
    enum class SelectionPhase { idle, loading, authenticating };
    enum class CommitPhase { idle, saving, protecting, deleting };

    // Opens nothing. Both must outlive the model.
    ClipboardEditorModel(ItemActionHandler *itemActions, SnippetShortcuts *shortcuts, QObject *parent = nullptr);

    ItemActionHandler *itemActions() const { return m_itemActions; }
    SnippetShortcuts *shortcuts() const { return m_shortcuts; }

    SelectionPhase selectionPhase() const { return m_selectionPhase; }
    void setSelectionPhase(SelectionPhase phase) { m_selectionPhase = phase; }
    CommitPhase commitPhase() const { return m_commitPhase; }
    void setCommitPhase(CommitPhase phase) { m_commitPhase = phase; }
    // Set once the editor window observes the stores; nothing until then.
    const std::optional<QUuid> &observationID() const { return m_observationID; }

    // Called when the editor window is to appear; does nothing until set.
    void setOnRequestPresentation(std::function<void()> action) { m_onRequestPresentation = std::move(action); }

    // Opening goes to the action's destination and, on a later turn of the event loop, asks for the
    // window.
    void perform(const ClipboardEditorAction &action);
    // The destination opened last.
    const std::optional<ClipboardEditorDestination> &destination() const { return m_destination; }

    // Brings the editor up to date after the history rows or the snippets changed.
    void reconcile() {}

private:
    ItemActionHandler *const m_itemActions;
    SnippetShortcuts *const m_shortcuts;
    SelectionPhase m_selectionPhase = SelectionPhase::idle;
    CommitPhase m_commitPhase = CommitPhase::idle;
    std::optional<QUuid> m_observationID;
    std::optional<ClipboardEditorDestination> m_destination;
    std::function<void()> m_onRequestPresentation;
};

} // namespace lumetra
