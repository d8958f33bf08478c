#pragma once
// The left column of the editor window: the choice between History and Snippets, the search field,
// and the list of the editor model's visible rows with what lies over it when it is empty (a busy
// indicator while loading, "No Matching Snippets" with Clear Filters, or the search without
// results).
//
// Everything it shows comes from the editor model; what the person does goes back to it: the
// collection to selectCollection, the search text to setQuery, a drop of snippets to a
// moveSnippets commit, a several-rows right click to the delete action. The list's rows follow the
// model's visible rows by difference, and the model's selection reaches the list without being
// reported back; the person's own selection changes are reported once each (selectionChangedByUser)
// for the window to hand to the model. While a commit runs the list takes no input.
//
// Threading: GUI thread only.
#include "app/items/ClipboardEditorListItem.h"
#include "app/tasks/Cancellation.h"
#include "app/ui/SourceAppPixmaps.h"
#include "core/model/ClipboardDataSource.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>

class QAbstractButton;
class QLineEdit;
class QMenu;
class QProgressBar;

namespace lumetra {

class ClipboardEditorDraft;
class ClipboardEditorListModel;
class ClipboardEditorListView;
class ClipboardEditorModel;
class SourceAppIcons;
namespace panel {
class EmptyStateWidget;
}

class ClipboardEditorListColumn : public QWidget {
    Q_OBJECT
public:
    // What lies over the list, by the first rule that holds.
    enum class Overlay { none, loading, noMatchingSnippets, noResults };
    static Overlay overlayFor(bool hasRows, bool isLoading, ClipboardDataSource source, bool filterOn,
                              const QString &query);

    // The menu of a right click on one row; the caller owns it. Nothing: no menu.
    using RowMenuFactory = std::function<QMenu *(const ClipboardEditorListItem &row, QWidget *parent)>;

    // The column's width in pixels: at least, at most, and at first.
    static constexpr int kMinimumWidth = 240;
    static constexpr int kMaximumWidth = 340;
    static constexpr int kDefaultWidth = 270;

    explicit ClipboardEditorListColumn(ClipboardEditorModel &model, QWidget *parent = nullptr);
    ~ClipboardEditorListColumn() override;

    // The icon cache for source applications; without one every application shows the generic
    // symbol. `icons` must outlive the column; loads are cancelled with `lifetime`.
    void setIcons(SourceAppIcons *icons, const CancellationToken &lifetime);
    // Makes the menu of a one-row right click (none until set: no menu for one row).
    void setRowMenuFactory(RowMenuFactory factory) { m_rowMenuFactory = std::move(factory); }

    // The menu for a right click on the rows `ids`; the caller owns it. Nothing for no row, or for
    // one row that is not visible or has no row menu.
    QMenu *makeContextMenu(const QSet<QUuid> &ids, QWidget *parent);

    // Brings the column in line with the model now (it otherwise does so once per turn of the
    // event loop after the model changed).
    void sync();
    // Shows the model's selection in the list, without reporting it back.
    void syncSelection();
    void focusList();

    ClipboardEditorListView *listView() const { return m_list; }
    ClipboardEditorListModel *listModel() const { return m_rows; }
    QWidget *collectionPicker() const { return m_picker; }
    QAbstractButton *historyButton() const { return m_history; }
    QAbstractButton *snippetsButton() const { return m_snippets; }
    QLineEdit *searchField() const { return m_search; }
    Overlay overlay() const { return m_overlay; }
    panel::EmptyStateWidget *emptyState() const { return m_emptyState; }
    QProgressBar *busyIndicator() const { return m_busy; }

Q_SIGNALS:
    // The person changed the list's selection to `ids`.
    void selectionChangedByUser(const QSet<QUuid> &ids);
    // The Delete key on the list.
    void deleteRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private Q_SLOTS:
    // Brings the column in line with the model on the next turn of the event loop, once however
    // often it is asked meanwhile.
    void scheduleSync();

private:
    void followDraft();
    void updateOverlay();
    void layoutOverlay();
    void reportUserSelection();
    void move(const std::set<qsizetype> &offsets, qsizetype destination);
    void chooseCollection(ClipboardDataSource source);
    // The picker's chosen side filled with the accent, the other as a plain button, in any palette.
    void restylePicker();

    ClipboardEditorModel &m_model;
    ClipboardEditorListModel *m_rows;
    ClipboardEditorListView *m_list;
    QWidget *m_picker;
    QAbstractButton *m_history;
    QAbstractButton *m_snippets;
    QLineEdit *m_search;
    panel::EmptyStateWidget *m_emptyState;
    QProgressBar *m_busy;
    RowMenuFactory m_rowMenuFactory;
    Overlay m_overlay = Overlay::none;
    bool m_syncScheduled = false;
    // Set while the list is changed to follow the model: its selection signals are not the person's.
    bool m_followingModel = false;
    // The only selected row's identifier at the last sync: the list scrolls when it changes.
    std::optional<QUuid> m_singleSelection;
    bool m_hadListFocus = false;
    QPointer<ClipboardEditorDraft> m_followedDraft;
    QList<QMetaObject::Connection> m_draftConnections;

    SourceAppPixmaps m_iconPixmaps;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ClipboardEditorListColumn::Overlay)
