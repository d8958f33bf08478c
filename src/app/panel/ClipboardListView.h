#pragma once
// The left column of the clipboard panel: the active search's rows (in sections while the history
// is searched), the selected row highlighted, a shortcut badge at the end of some rows, hover
// selects, a click copies, each row has its action menu; an empty, loading or error state in place
// of rows. Rows are painted by a delegate, never built as widgets, so a list of 100,000 rows costs
// what the visible ones cost.
//
// The list never takes keyboard focus and never moves the selection by itself: the panel's key
// handling does that on the search model; the list follows it, scrolling only when the newly
// selected row is less than half visible.
//
// The view model is not the list's to know: whoever hosts the list hands it the active search, the
// blocked and Ctrl-held states and the number hint of a row, and connects to its signals (the
// visible rows, selecting, running an action on a record, the two buttons of the empty and error
// states).
//
// Threading: GUI thread only.
#include "app/items/ClipboardItemAction.h"
#include "app/panel/ClipboardListDelegate.h"
#include "app/tasks/Cancellation.h"
#include "core/model/ClipboardRecord.h"

#include <QListView>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <functional>
#include <optional>

class QMenu;
class QProgressBar;

namespace lumetra {

class ClipboardListModel;
class ClipboardSearchModel;
class SourceAppIcons;
namespace panel {
class EmptyStateWidget;
}

class ClipboardListView : public QListView {
    Q_OBJECT
public:
    // What lies over the rows, first match wins.
    enum class Overlay { error, none, loading, noSnippets, noResults, noHistory };

    // The empty band between the last row and the list's bottom edge.
    static constexpr int kBottomInset = 10;

    // The number hint of the row at this position of the search ("Ctrl+1" …) or nothing.
    using ShortcutHint = std::function<std::optional<QString>(int index)>;

    explicit ClipboardListView(QWidget *parent = nullptr);
    ~ClipboardListView() override;

    // Without one, no row has a hint.
    void setShortcutHint(ShortcutHint hint) { m_shortcutHint = std::move(hint); }

    // The active search (the history or the snippets); the list follows its rows and selection.
    void setSearch(ClipboardSearchModel *search);
    ClipboardSearchModel *search() const;
    // The icon cache for source applications (none: the generic symbol).
    void setIcons(SourceAppIcons *icons, const CancellationToken &lifetime);
    // While blocked, clicks and hover do nothing and no badge shows.
    void setBlocked(bool blocked);
    bool isBlocked() const { return m_blocked; }
    // Ctrl alone is held.
    void setCommandOnlyPressed(bool pressed);
    // The answers of the number hint changed: the badges are drawn again.
    void refreshBadges();

    ClipboardListModel *listModel() const { return m_model; }
    // The badge of a model row, as it is painted.
    std::optional<ClipboardListBadge> badge(int row) const;
    bool isSelectedRow(int row) const;
    Overlay overlay() const { return m_overlay; }
    panel::EmptyStateWidget *emptyState() const { return m_emptyState; }
    // The set last reported as visible.
    const QSet<QUuid> &visibleItemIDs() const { return m_visibleIDs; }
    bool isHoverEnabled() const { return m_hoverEnabled; }
    // Where the pointer rested when hover selection was suspended (a scroll began, the list was shown).
    std::optional<QPoint> hoverSuspendedAt() const { return m_suspendedAt; }
    // Whether at least half of a model row lies in the viewport.
    bool isRowHalfVisible(int row) const;
    // The tooltip at a point of the viewport: the badge's label, the source application's name over
    // its icon, the whole title over the title; empty elsewhere.
    QString toolTipAt(const QPoint &position) const;

    // Selects the row's record and makes its action menu (nothing for a header); the caller owns it.
    QMenu *makeContextMenu(int row);
    // Pops the selected row's menu up at the row, scrolled into view; none without a selected row.
    // The menu deletes itself when it closes.
    QMenu *popUpSelectedRowMenu();

    void keyboardSearch(const QString &) override {}

Q_SIGNALS:
    // The identifiers of the rows at least half visible, each time that set changes.
    void visibleItemIDsChanged(const QSet<QUuid> &ids);
    // Selects a row's record (hover, context menu), without a forced reload.
    void selectRequested(const ClipboardRecord &record);
    // Runs an action on a record (a click copies; the context menu's choice).
    void actionRequested(ClipboardItemAction action, const ClipboardRecord &record);
    // The empty snippets state's "New" button.
    void newSnippetRequested();
    // The error state's "Try Again".
    void retryLoadingRequested();

protected:
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void followSearch();
    void followSelection();
    void updateOverlay();
    void updateVisibleItems();
    void suspendHover(QPoint at);
    std::optional<int> itemRowAt(const QPoint &position) const;
    void layoutOverlay();

    ShortcutHint m_shortcutHint;
    ClipboardListModel *m_model;
    ClipboardListDelegate *m_delegate;
    QPointer<ClipboardSearchModel> m_search;
    QList<QMetaObject::Connection> m_searchConnections;
    bool m_blocked = false;
    bool m_commandOnlyPressed = false;
    bool m_hoverEnabled = true;
    std::optional<QPoint> m_suspendedAt;
    std::optional<int> m_pressedRow;
    QSet<QUuid> m_visibleIDs;
    Overlay m_overlay = Overlay::noHistory;
    panel::EmptyStateWidget *m_emptyState;
    QProgressBar *m_progress;
};

} // namespace lumetra
