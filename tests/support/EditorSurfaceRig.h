#pragma once
// The editor model as the parts of the editor window see it: over a temporary store whose snippets
// and history rows it reads, with unlocks that stand for the user's prompt (each one counted; it
// waits at `gate` when one is set and fails with `unlockFailure` when one is set), and a main
// window that hosts the parts. The unlock session starts with the `editor` presentation open, as
// while the window is on screen. GUI thread only.
#include "app/access/ItemActionHandler.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/telemetry/AppTelemetry.h"
#include "platform/settings/UserDefaults.h"
#include "support/CoroutineGate.h"
#include "support/ItemActions.h"
#include "support/TemporaryHistory.h"

#include <QMainWindow>
#include <QTemporaryDir>
#include <exception>
#include <optional>

namespace lumetra {

struct WorkerPools;

namespace test {

class EditorSurfaceRig {
    QTemporaryDir m_folder;
    TemporaryHistory m_temporary;
    UserDefaults m_defaults;
    AppTelemetry m_telemetry;

public:
    explicit EditorSurfaceRig(WorkerPools &pools);
    ~EditorSurfaceRig();
    EditorSurfaceRig(const EditorSurfaceRig &) = delete;
    EditorSurfaceRig &operator=(const EditorSurfaceRig &) = delete;

    int prompts = 0;
    CoroutineGate *gate = nullptr;
    std::exception_ptr unlockFailure;
    ItemActions actions;
    ItemActionHandler &handler = actions.handler;
    ClipboardEditorModel model;
    QMainWindow window;

    const std::shared_ptr<ClipboardHistory> &history() const { return m_temporary.history(); }
    ItemUnlockSession &session() { return actions.session; }

    // Stored entries: a plain text, a rich text (RTF with its plain form), a snippet.
    ClipboardRecord saveText(const QString &text, bool secure = false);
    ClipboardRecord saveRichText(const QString &text, bool secure = false);
    ClipboardRecord saveItems(const QList<ClipboardItem> &items, bool secure = false,
                              ClipboardPreviewKind kind = ClipboardPreviewKind::plainText);
    SnippetRecord saveSnippet(const QString &name, bool secure = false,
                              std::optional<SnippetShortcut> shortcut = std::nullopt);
    QList<SnippetRecord> snippets() const { return m_temporary.snippets(); }
    QList<ClipboardRecord> historyRecords() const { return m_temporary.historyRecords(); }

    // Reloads the snippets and the history rows, then waits until the selection task has ended.
    void load();
    void settle();
    void apply(const ClipboardEditorDestination &destination);
    // The row of this identifier in the current collection; none when there is none.
    std::optional<ClipboardEditorListItem> row(const QUuid &id) const;

private:
    QCoro::Task<std::optional<ItemAccess>> unlock(QUuid id, ClipboardDataSource source,
                                                  std::shared_ptr<ItemAuthenticationRequest> request,
                                                  CancellationToken token);
};

} // namespace test
} // namespace lumetra
