/*
 * Gives the clipboard model the unlocked details of the selected secure entry and turns each event
 * that may alter them into the model's securePreviewChanged. The details stay in the unlock
 * session: request() names the selected entry and the session's revision, unlockedDetails() reads
 * what the session holds, and refresh() has the session renew it. When the model changes its
 * search, the connections move to the new one.
 */
#include "app/clipboard/ClipboardSecurePreview.h"

#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"

namespace lumetra {

ClipboardSecurePreview::ClipboardSecurePreview(ClipboardModel &model, ItemUnlockSession &unlockSession)
    : m_model(model), m_unlockSession(unlockSession)
{
    // The model is the context object of these connections, as this class is no QObject. The
    // lambda below captures this, so this object must live as long as the model can emit
    // searchChanged.
    ClipboardModel *const target = &m_model;
    QObject::connect(target, &ClipboardModel::arePreviewsActiveChanged, target, &ClipboardModel::securePreviewChanged);
    QObject::connect(target, &ClipboardModel::searchChanged, target, [this, target] {
        // The new search is followed before the model notifies, so a change it makes while
        // receivers react is reported too.
        followSearch();
        Q_EMIT target->securePreviewChanged();
    });
    ItemUnlockSession *session = &m_unlockSession;
    QObject::connect(session, &ItemUnlockSession::revisionChanged, target, &ClipboardModel::securePreviewChanged);
    QObject::connect(session, &ItemUnlockSession::entriesChanged, target, &ClipboardModel::securePreviewChanged);
    followSearch();
}

SecurePreviewRequest ClipboardSecurePreview::request() const
{
    const std::optional<ClipboardEntryDetails> &selected = m_model.search()->selectedDetails();
    SecurePreviewRequest request;
    // The identifier stays empty while previews are off or the selection is not ready, which makes
    // refresh() end at once. The details are read without a check, so hasReadySelection() has to
    // imply that they are present.
    if (m_model.arePreviewsActive() && m_model.hasReadySelection())
        request.id = selected->id();
    request.source = selected ? selected->itemRecord.source() : ClipboardDataSource::history;
    request.revision = m_unlockSession.revision();
    return request;
}

std::optional<ClipboardEntryDetails> ClipboardSecurePreview::unlockedDetails() const
{
    if (!m_model.arePreviewsActive())
        return std::nullopt;
    const std::optional<ClipboardEntryDetails> &selected = m_model.search()->selectedDetails();
    if (!selected || !selected->isSecure())
        return std::nullopt;
    const ItemUnlockSession *session = &m_unlockSession;
    return session->unlockedDetails(selected->id(), selected->itemRecord.source());
}

QCoro::Task<> ClipboardSecurePreview::refresh(CancellationToken token)
{
    // Taken once before anything is awaited, so the refresh stays with this entry even when the
    // selection moves on meanwhile.
    const SecurePreviewRequest request = this->request();
    if (!request.id)
        co_return;
    if (m_model.coordinator()->phase().isAuthenticating())
        co_return;
    ItemUnlockSession *session = &m_unlockSession;
    // An entry that is still locked ends here; a refresh renews what is unlocked and does not ask
    // for an unlock.
    if (!session->isUnlocked(*request.id, request.source))
        co_return;
    try {
        QCoro::Task<std::optional<ClipboardEntryDetails>> refresh =
            session->refreshDetails(*request.id, request.source, token);
        co_await refresh;
    } catch (...) {
        // The session keeps or drops the entry on its own; the panel shows what it then holds.
    }
}

void ClipboardSecurePreview::followSearch()
{
    // Without this, a replaced search that is still alive would go on triggering the model's
    // signal. On the first call the list is empty.
    for (const QMetaObject::Connection &connection : std::as_const(m_searchConnections))
        QObject::disconnect(connection);
    ClipboardModel *const target = &m_model;
    ClipboardSearchModel *search = m_model.search();
    m_searchConnections = {
        QObject::connect(search, &ClipboardSearchModel::queryRequestChanged, target,
                         &ClipboardModel::securePreviewChanged),
        QObject::connect(search, &ClipboardSearchModel::selectionChanged, target,
                         &ClipboardModel::securePreviewChanged),
        QObject::connect(search, &ClipboardSearchModel::selectedDetailsChanged, target,
                         &ClipboardModel::securePreviewChanged),
    };
}

} // namespace lumetra
