#pragma once
// The clipboard model's side facing the panel: which list is shown (the mode), the selection, the
// rows on screen with their Ctrl-digit shortcuts, Ctrl held alone, the failure of the last unlock,
// whether previews are active, what happens when the panel shows and hides, the Quick Look URL and
// the file previewed with scoped access, and the two-way bindings of the one presentation.
//
// Threading: GUI thread only; a part of ClipboardModel, which owns it and which it notifies.
#include "app/clipboard/ClipboardResultLoading.h"
#include "app/clipboard/ClipboardShareItem.h"
#include "app/items/ClipboardActionTarget.h"
#include "app/tasks/Cancellation.h"
#include "core/model/ClipboardRecord.h"
#include "core/model/SnippetRecord.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

namespace lumetra {

class ClipboardModel;
class ClipboardSearchModel;
class ClipboardStorageModel;
class ItemUnlockSession;

class ClipboardPanelState {
public:
    // The history search is the active one. The snippet search comes from `storage`; hiding the
    // panel ends its presentation in `unlockSession`.
    ClipboardPanelState(ClipboardModel &model, ClipboardSearchModel *historySearch, ClipboardStorageModel &storage,
                        ItemUnlockSession &unlockSession);

    // See ClipboardModel for every function below.
    ClipboardSearchModel *search() const { return m_search; }
    const std::optional<QString> &unlockError() const { return m_unlockError; }
    void setUnlockError(const std::optional<QString> &error);
    bool arePreviewsActive() const { return m_arePreviewsActive; }
    void setPreviewsActive(bool active);
    const std::optional<QUrl> &previewAccess() const { return m_previewAccess; }
    bool isCommandOnlyPressed() const { return m_isCommandOnlyPressed; }
    void setCommandOnlyPressed(bool pressed);
    const QSet<QUuid> &visibleItemIDs() const { return m_visibleItemIDs; }
    void setVisibleItemIDs(const QSet<QUuid> &ids);

    bool isRevealing() const;
    bool isInfoPresented() const;
    void setInfoPresented(bool presented);

    void setMode(ClipboardDataSource mode);
    bool isBlocked() const;
    std::optional<QUuid> selectedItemID() const;
    bool isLoadingSelection() const;
    bool hasReadySelection() const;
    void select(const std::optional<ClipboardRecord> &record, bool reload);
    std::optional<int> firstVisibleIndex() const;
    std::optional<QString> shortcutHint(int rowIndex) const;
    void copyVisibleItem(int offset);
    void panelDidShow();
    void panelDidHide(bool clearQuery);
    void retryLoadingItems();
    std::optional<QUrl> quickLookURL() const;
    void setQuickLookURL(const std::optional<QUrl> &url, const CancellationToken &token);

    std::optional<QString> errorMessage() const;
    void setErrorMessage(const std::optional<QString> &message, const CancellationToken &token);
    std::optional<ClipboardSharing> sharingItems() const;
    void setSharingItems(const std::optional<ClipboardSharing> &items, const CancellationToken &token);
    bool isExporting() const;
    void setExporting(bool exporting, const CancellationToken &token);
    void setPendingSnippetDeletion(const std::optional<SnippetRecord> &snippet, const CancellationToken &token);
    void setRevealTarget(const std::optional<ClipboardActionTarget> &target, const CancellationToken &token);
    void dismissPresentation();
    void copyRevealedItem();
    void finishQuickLook();
    void finishReveal(bool reshowPanel);

    // Starts the scoped access to a file previewed in Quick Look, ending the one before; a file
    // refused access is still shown.
    void startPreviewAccess(const QUrl &url);
    // Ends the scoped access to the previewed file.
    void stopPreviewAccess();

private:
    // Makes the active search another one, notifying only when it changes.
    void setSearch(ClipboardSearchModel *search);
    // The switch to the snippet list, as the coordinator's job; `panel` is the model's and lives
    // while `model` does.
    static QCoro::Task<> loadSnippetList(QPointer<ClipboardModel> model, ClipboardPanelState *panel,
                                         QPointer<ClipboardSearchModel> search, CancellationToken token);

    ClipboardModel &m_model;
    ClipboardStorageModel &m_storage;
    ItemUnlockSession &m_unlockSession;
    ClipboardSearchModel *m_search;
    std::optional<QString> m_unlockError;
    bool m_arePreviewsActive = true;
    std::optional<QUrl> m_previewAccess;
    bool m_isCommandOnlyPressed = false;
    QSet<QUuid> m_visibleItemIDs;
};

} // namespace lumetra
