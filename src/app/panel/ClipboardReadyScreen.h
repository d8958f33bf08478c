#pragma once
// The clipboard panel's ready screen: the header (back button in snippets mode, the search field,
// the snippets or new-snippet button), the recording status while copies fail for a full disk, and
// below them the list, at its fixed width, a divider and the detail area (the selected entry's
// detail pane, a spinner while it loads, "Clipboard Preview" when nothing is selected, "Preview
// Unavailable" otherwise). It exists only while the storage is ready.
//
// Keys: the search field's hook and the screen's own key presses go through the panel's key map
// (PanelKeyMap); the modifier observer keeps the model's Ctrl-alone flag, reading the keyboard when
// the screen shows, following presses and releases, and clearing it when the panel loses
// activation. A text submission in the field copies the selection, unless the locked placeholder
// shows.
//
// While it exists the screen keeps the panel's shortcut bindings on its window (made again when the
// screen lands in another window), and while it shows it refreshes the selected secure entry's
// unlocked details in a task keyed by the model's secure-preview request.
//
// Threading: GUI thread only.
#include "app/clipboard/SecurePreviewRequest.h"
#include "app/detail/ClipboardDetailServices.h"
#include "app/panel/ClipboardViewServices.h"
#include "app/panel/PanelKeyMap.h"
#include "app/tasks/Cancellation.h"
#include "app/tasks/Job.h"
#include "app/tasks/KeyedTask.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace lumetra {

class ClipboardDetailView;
class ClipboardListView;
class ClipboardModel;
class ClipboardPresentationModifier;
class ClipboardSearchField;
class ClipboardSearchModel;
class ClipboardShortcutBindings;
class ItemAuthenticationRequest;
class SecureItemLockedView;
class SourceAppIcons;

namespace panel {
class EmptyStateWidget;
}

class ClipboardReadyScreen : public QWidget {
    Q_OBJECT

public:
    // The list column's width at every panel size.
    static constexpr int listWidth = 360;

    enum class Detail { details, loading, nothingSelected, unavailable };

    ClipboardReadyScreen(ClipboardModel *model, const ClipboardViewServices &services, std::function<void(bool)> onHide,
                         QWidget *parent = nullptr);
    ~ClipboardReadyScreen() override;

    ClipboardSearchField *searchField() const { return m_field; }
    ClipboardListView *listView() const { return m_list; }
    ClipboardDetailView *detailView() const { return m_detail; }
    // The header's buttons; none when the mode hides them.
    QPushButton *backButton() const { return m_back; }
    QPushButton *snippetsButton() const { return m_snippets; }
    QPushButton *newSnippetButton() const { return m_newSnippet; }
    // The header row's widgets, in order.
    QList<QWidget *> headerWidgets() const;
    // The line under the header that says copies are not recorded because the disk is full;
    // visible only then.
    QLabel *recordingStatus() const { return m_recordingStatus; }
    Detail detail() const { return m_detailShown; }
    panel::EmptyStateWidget *detailState() const { return m_detailState; }
    // The locked placeholder while it shows.
    SecureItemLockedView *lockedView() const;
    // The presentations on this screen; none without pools and telemetry.
    ClipboardPresentationModifier *presentations() const { return m_presentations; }
    // The panel's shortcut bindings, on this screen's window; none once detached.
    ClipboardShortcutBindings *shortcutBindings() const;
    // The secure-preview refresh: keyed while the screen shows, stopped otherwise.
    const KeyedTask<SecurePreviewRequest> &securePreviewRefresh() const { return *m_previewRefresh; }

    // Stops following the model, ahead of a deferred deletion.
    void detach();

    // Carries a decision of the key map out.
    void perform(const PanelKeyDecision &decision);
    // The key map's answer for a press that reached the search field or the screen.
    PanelKeyDecision decide(PanelKeyPath path, const QKeyEvent &event) const;

    // Opens the context menu where the focus is, as the Menu key does.
    void openContextMenu();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildHeader();
    void updateDetail();
    void followSelection();
    void followBlocked();
    // Makes the bindings on the screen's window unless they are there already.
    void attachBindings();
    QCoro::Task<std::optional<QString>> unlock(std::shared_ptr<ItemAuthenticationRequest> request);
    // Return pressed while an unlock ends: waits for the coordinator's task to end, then copies
    // the selection when it is still the item and that is unlocked now.
    static QCoro::Task<> copyAfterUnlock(QPointer<ClipboardReadyScreen> screen, CancellationToken token);

    ClipboardModel *const m_model;
    // The application model may delete the model before the panel's window goes.
    const QPointer<ClipboardModel> m_modelGuard;
    const QPointer<ItemUnlockSession> m_unlockSession;
    const std::function<void(bool)> m_onHide;
    const CancellationToken m_lifetime;
    const QList<QKeyCombination> m_boundShortcuts;
    QWidget *m_header;
    QLabel *m_recordingStatus = nullptr;
    ClipboardSearchField *m_field = nullptr;
    QPointer<ClipboardSearchModel> m_fieldSearch;
    QPushButton *m_back = nullptr;
    QPushButton *m_snippets = nullptr;
    QPushButton *m_newSnippet = nullptr;
    ClipboardListView *m_list;
    QStackedWidget *m_detailArea;
    ClipboardDetailView *m_detail;
    QWidget *m_loading;
    panel::EmptyStateWidget *m_detailState;
    Detail m_detailShown = Detail::nothingSelected;
    QPointer<SecureItemLockedView> m_lockedView;
    // The selection the screen saw last: a change closes the info popover.
    std::optional<QUuid> m_selectedID;
    // The item the detail showed locked last; none once it shows anything else.
    std::optional<QUuid> m_shownLocked;
    // The copy that waits for an unlock's end, while one does.
    std::optional<Job<void>> m_copyAfterUnlock;
    bool m_filterInstalled = false;
    ClipboardPresentationModifier *m_presentations = nullptr;
    // Owned by the window they are on; deleted with this screen.
    QPointer<ClipboardShortcutBindings> m_bindings;
    std::unique_ptr<KeyedTask<SecurePreviewRequest>> m_previewRefresh;
    bool m_detached = false;
};

} // namespace lumetra
