#pragma once
// The clipboard model's secure previews: what the panel shows in place of the locked placeholder
// for an unlocked secure entry, the refresh that keeps those cached details current, and the
// following of the active search and the unlock session behind the model's securePreviewChanged.
//
// Threading: GUI thread only; a part of ClipboardModel, which owns it and which it notifies.
#include "app/clipboard/SecurePreviewRequest.h"
#include "app/tasks/Cancellation.h"
#include "core/model/ClipboardEntry.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <optional>

namespace lumetra {

class ClipboardModel;
class ItemUnlockSession;

class ClipboardSecurePreview {
public:
    // Starts following the model's active search and `unlockSession`.
    ClipboardSecurePreview(ClipboardModel &model, ItemUnlockSession &unlockSession);

    // See ClipboardModel.
    SecurePreviewRequest request() const;
    std::optional<ClipboardEntryDetails> unlockedDetails() const;
    QCoro::Task<> refresh(CancellationToken token);

private:
    // Follows the signals of the model's active search, dropping those of the one before.
    void followSearch();

    ClipboardModel &m_model;
    ItemUnlockSession &m_unlockSession;
    QList<QMetaObject::Connection> m_searchConnections;
};

} // namespace lumetra
