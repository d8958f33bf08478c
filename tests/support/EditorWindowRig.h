#pragma once
// The editor model as the application makes it, over a store in a throwaway folder: the snippet
// library and the history rows read the store; unlocking a secure entry needs no prompt. For the
// tests of the editor window and its columns, which drive the real model.
#include "app/access/ItemActionHandler.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "platform/settings/UserDefaults.h"
#include "support/ItemActions.h"
#include "support/TemporaryHistory.h"

#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace lumetra::test {

class EditorWindowRig {
    QTemporaryDir m_folder;
    TemporaryHistory m_temporary;
    UserDefaults m_defaults;
    AppTelemetry m_telemetry;

public:
    explicit EditorWindowRig(WorkerPools &pools, ClipboardStorage storage = ClipboardStorage::inMemory);

    ItemActions actions;
    ItemActionHandler &handler = actions.handler;
    ClipboardEditorModel model;

    const std::shared_ptr<ClipboardHistory> &history() const { return m_temporary.history(); }
    const TemporaryHistory &temporary() const { return m_temporary; }

    // Stored snippets with a text of their own name; secure and with a shortcut when asked.
    SnippetRecord saveSnippet(const QString &name, std::optional<SnippetShortcut> shortcut = std::nullopt,
                              bool secure = false);
    // Stored snippets named by the letters of `names`, in that order.
    QList<SnippetRecord> saveSnippets(const QString &names);
    // A history entry of `text`, titled by it.
    ClipboardRecord saveText(const QString &text, bool secure = false);
    // The stored snippets' names, in the stored order.
    QStringList storedSnippetNames() const;
    // Loads the snippets and the history rows, as the window does when it opens.
    void load();
    // The visible rows' names.
    QStringList visibleNames() const;
    // The visible row named `name`; an empty row when there is none.
    ClipboardEditorListItem visibleRow(const QString &name) const;
};

} // namespace lumetra::test
