#include "app/editor/SnippetShortcutDraftBinding.h"

#include "app/editor/ClipboardEditorDraft.h"
#include "app/snippets/SnippetShortcutEditor.h"

namespace lumetra {

SnippetShortcutDraftBinding::SnippetShortcutDraftBinding(SnippetShortcutEditor *row) : QObject(row), m_row(row)
{
    connect(row, &SnippetShortcutEditor::combinationEdited, this, [this](std::optional<HotKeyCombination> combination) {
        if (m_draft)
            m_draft->setShortcut(combination);
    });
    connect(row, &SnippetShortcutEditor::actionEdited, this, [this](SnippetShortcut::Action action) {
        if (m_draft)
            m_draft->setShortcutAction(action);
    });
}

SnippetShortcutDraftBinding::~SnippetShortcutDraftBinding()
{
    disconnectDraft();
}

void SnippetShortcutDraftBinding::setDraft(ClipboardEditorDraft *draft)
{
    if (draft == m_draft)
        return;
    disconnectDraft();
    m_draft = draft;
    if (!draft)
        return;
    const bool stored = !draft->isNewSnippet() && draft->entry().has_value();
    m_row->setStoredSnippet(stored ? std::optional(draft->id()) : std::nullopt);
    m_row->setCanTypeContent(draft->canTypeContent());
    showDraftValues();
    m_connections << connect(draft, &ClipboardEditorDraft::shortcutChanged, this,
                             &SnippetShortcutDraftBinding::showDraftValues)
                  << connect(draft, &ClipboardEditorDraft::shortcutActionChanged, this,
                             &SnippetShortcutDraftBinding::showDraftValues)
                  << connect(draft, &ClipboardEditorDraft::focusRequestChanged, this,
                             &SnippetShortcutDraftBinding::applyFocusRequest)
                  << connect(draft, &QObject::destroyed, this, [this] { disconnectDraft(); });
    // A draft of another item moves the focus by its own request, whatever its request count.
    if (m_shownID != draft->id()) {
        m_shownID = draft->id();
        applyFocusRequest();
    }
}

void SnippetShortcutDraftBinding::disconnectDraft()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
}

void SnippetShortcutDraftBinding::showDraftValues()
{
    if (!m_draft)
        return;
    m_row->setCombination(m_draft->shortcut());
    m_row->setAction(m_draft->shortcutAction());
}

void SnippetShortcutDraftBinding::applyFocusRequest()
{
    if (m_draft)
        m_row->setRecorderFocused(m_draft->requestedFocus() == ClipboardEditorField::shortcut);
}

} // namespace lumetra
