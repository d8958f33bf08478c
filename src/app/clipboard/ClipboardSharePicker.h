#pragma once
// The share menu: while its binding holds a sharing presentation, a menu opens at a point of the
// host widget with what this desktop offers for the items: "Copy", "Email…", "Open" (links and
// files, through the desktop's open policy) and "Show in File Manager" (files). Choosing an entry
// or closing the menu clears the binding; clearing the binding closes the menu. Also makes the
// share items of an entry.
//
// Threading: GUI thread only. The chosen entry's work runs on the worker pools (the clipboard
// write on the data pool, the desktop hand-off on the pool of waits) and is cancelled when the
// picker goes.
#include "app/clipboard/ClipboardShareItem.h"
#include "app/tasks/Cancellation.h"
#include "core/model/ClipboardEntry.h"

#include <QCoro/QCoroTask>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace lumetra {

class ClipboardHistory;
class ClipboardProviding;
class DesktopHandoff;
class WorkerPool;
struct WorkerPools;

class ClipboardSharePicker : public QObject {
    Q_OBJECT

public:
    // A two-way binding to the sharing presentation: `get` reads it (nothing when sharing is not
    // presented), `set` writes it (the picker writes only nothing, which ends the presentation).
    struct Binding {
        std::function<std::optional<ClipboardSharing>()> get;
        std::function<void(std::optional<ClipboardSharing>)> set;
    };
    // Where the menu's entries send the items. `clipboard` is the system clipboard.
    struct Services {
        std::shared_ptr<ClipboardProviding> clipboard;
        std::shared_ptr<DesktopHandoff> desktop;
    };
    enum class Entry { copy, email, open, showInFileManager };

    // The share items of an entry: one per item preview, in order: a text for plain text, the
    // plain characters of rich text, a link's URL, and for files and data the file URL of a copy
    // handed off for sharing (it stays until the next start). Throws OperationCancelled when the
    // token is cancelled before an item, FileError(fileReadUnsupportedScheme) for an unavailable
    // preview, and the errors of preparing a file: nothing is shared then. Files are prepared on
    // `pool`.
    static QCoro::Task<QList<ClipboardShareItem>> shareItems(ClipboardEntryDetails details,
                                                             std::shared_ptr<ClipboardHistory> history,
                                                             WorkerPool &pool, CancellationToken token);
    // The entries the menu offers for the items, in menu order.
    static QList<Entry> entries(const QList<ClipboardShareItem> &items);
    // The title of an entry.
    static QString title(Entry entry);

    // `host` must outlive the picker; `pools` too. Work is cancelled with `lifetime` and when the
    // picker goes.
    ClipboardSharePicker(QWidget *host, Binding binding, Services services, WorkerPools &pools,
                         const CancellationToken &lifetime, QObject *parent = nullptr);
    // Closes an open menu.
    ~ClipboardSharePicker() override;

    // Where in the host the menu opens (its top-left corner); the host's top-left by default.
    void setAnchor(QPoint anchor) { m_anchor = anchor; }

    // Follows the binding: no items closes the menu; items open it when none is open and the
    // host is shown (a host not yet shown opens it at a later update); an open menu stays as it
    // is, whatever items come.
    void update();
    // The open menu, or none.
    QMenu *menu() const { return m_menu; }

Q_SIGNALS:
    // A chosen entry failed, with the sentence to show; entryFinished follows.
    void entryFailed(const QString &sentence);
    // A chosen entry's work ended, done or failed.
    void entryFinished(lumetra::ClipboardSharePicker::Entry entry);

private:
    void open(const ClipboardSharing &sharing);
    void close();
    // The menu went away, with or without a choice: the binding is cleared and the menu forgotten
    // (it closes by itself).
    void menuHidden();
    QCoro::Task<> perform(Entry entry, ClipboardSharing sharing, CancellationToken token);

    QWidget *const m_host;
    const Binding m_binding;
    const Services m_services;
    WorkerPools &m_pools;
    CancellationSource m_lifetime;
    QPoint m_anchor;
    QPointer<QMenu> m_menu;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardSharePicker::Entry)
