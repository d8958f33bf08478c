#pragma once
// Binds the snippet shortcut row to the draft the editor form shows: the row shows the draft's
// combination, action and whether its content can be typed, leaves the stored snippet out of its
// conflict check, and writes the user's edits into the draft. The recorder takes keyboard focus
// exactly when the draft asks for the shortcut field: when the binding starts, on every focus
// request of the draft, and whenever another draft (another identifier) is shown.
//
// GUI thread only. The binding is a child of the row; a draft that goes is dropped.
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <optional>

namespace lumetra {

class ClipboardEditorDraft;
class SnippetShortcutEditor;

class SnippetShortcutDraftBinding final : public QObject {
    Q_OBJECT

public:
    explicit SnippetShortcutDraftBinding(SnippetShortcutEditor *row);
    ~SnippetShortcutDraftBinding() override;

    ClipboardEditorDraft *draft() const { return m_draft; }
    // Shows `draft` (nothing: the row keeps what it showed and writes nowhere).
    void setDraft(ClipboardEditorDraft *draft);

private:
    void disconnectDraft();
    void showDraftValues();
    void applyFocusRequest();

    SnippetShortcutEditor *const m_row;
    QPointer<ClipboardEditorDraft> m_draft;
    std::optional<QUuid> m_shownID;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace lumetra
