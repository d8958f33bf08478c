#pragma once
// The editor window's toolbar: the snippet filters, the actions of the item being edited, Delete
// for the selected rows and New Snippet. It keeps no state of its own: each item is shown and
// enabled from the editor model and sends its intent back to the model. Changes of the model are
// gathered and applied once per turn of the event loop (refresh() applies them at once).
//
// The items carry the object names "snippet-filters", "item-actions", "delete-item" and
// "new-snippet". The toolbar is fixed: it cannot be moved, floated or hidden.
//
// Threading: GUI thread only.
#include <QPointer>
#include <QToolBar>

class QAction;
class QMenu;
class QToolButton;

namespace lumetra {

class AppCommandButton;
class ClipboardEditorDraft;
class ClipboardEditorModel;

class ClipboardEditorToolbar final : public QToolBar {
    Q_OBJECT

public:
    // `model` must outlive the toolbar.
    explicit ClipboardEditorToolbar(ClipboardEditorModel *model, QWidget *parent = nullptr);
    ~ClipboardEditorToolbar() override;

    // The toolbar's entries of the two items that come and go (visible while present).
    QAction *filterItem() const { return m_filterItem; }
    QAction *itemActionsItem() const { return m_itemActionsItem; }

    QToolButton *filterButton() const { return m_filterButton; }
    QMenu *filterMenu() const { return m_filterMenu; }
    QAction *hasShortcutToggle() const { return m_hasShortcut; }
    QAction *protectedToggle() const { return m_protected; }
    QAction *clearFiltersAction() const { return m_clearFilters; }
    QToolButton *itemActionsButton() const { return m_itemActionsButton; }
    // Filled with the open item's entries each time it is about to show.
    QMenu *itemActionsMenu() const { return m_itemActionsMenu; }
    QToolButton *deleteButton() const { return m_deleteButton; }
    AppCommandButton *newSnippetButton() const { return m_newSnippetButton; }

    // Brings every item in line with the model now.
    void refresh();
    // The symbol a button shows ("line.3.horizontal.decrease.circle", "trash" …).
    static QString symbolOf(const QWidget *button);

protected:
    void changeEvent(QEvent *event) override;

private:
    void scheduleRefresh();
    void followDraft();
    void fillItemActionsMenu();
    void deleteSelection();

    ClipboardEditorModel *const m_model;
    QToolButton *m_filterButton = nullptr;
    QMenu *m_filterMenu = nullptr;
    QAction *m_hasShortcut = nullptr;
    QAction *m_protected = nullptr;
    QAction *m_filterSeparator = nullptr;
    QAction *m_clearFilters = nullptr;
    QAction *m_filterItem = nullptr;
    QToolButton *m_itemActionsButton = nullptr;
    QMenu *m_itemActionsMenu = nullptr;
    QAction *m_itemActionsItem = nullptr;
    QToolButton *m_deleteButton = nullptr;
    AppCommandButton *m_newSnippetButton = nullptr;
    // The draft whose edits the toolbar follows (its row may come into view or leave it).
    QPointer<ClipboardEditorDraft> m_followedDraft;
    QList<QMetaObject::Connection> m_draftConnections;
    bool m_refreshPending = false;
};

} // namespace lumetra
