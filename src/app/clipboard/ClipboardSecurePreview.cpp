// The clipboard model's secure previews: what the panel shows in place of the locked placeholder
// for an unlocked secure entry, and the refresh that keeps those cached details current.
#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"

namespace lumetra {

SecurePreviewRequest ClipboardModel::securePreviewRequest() const
{
    const std::optional<ClipboardEntryDetails> &selected = m_search->selectedDetails();
    SecurePreviewRequest request;
    if (m_arePreviewsActive && hasReadySelection())
        request.id = selected->id();
    request.forSnippets = selected && selected->snippetRecord().has_value();
    request.revision = m_itemActions->unlockSession()->revision();
    return request;
}

std::optional<ClipboardEntryDetails> ClipboardModel::unlockedPreviewDetails() const
{
    if (!m_arePreviewsActive)
        return std::nullopt;
    const std::optional<ClipboardEntryDetails> &selected = m_search->selectedDetails();
    if (!selected || !selected->isSecure())
        return std::nullopt;
    const ItemUnlockSession *session = m_itemActions->unlockSession();
    const bool forSnippets = selected->snippetRecord().has_value();
    return session->unlockedDetails(selected->id(), forSnippets);
}

QCoro::Task<> ClipboardModel::refreshSecurePreview(CancellationToken token)
{
    const SecurePreviewRequest request = securePreviewRequest();
    if (!request.id)
        co_return;
    if (m_coordinator->phase().isAuthenticating())
        co_return;
    ItemUnlockSession *session = m_itemActions->unlockSession();
    if (!session->isUnlocked(*request.id, request.forSnippets))
        co_return;
    try {
        QCoro::Task<std::optional<ClipboardEntryDetails>> refresh =
            session->refreshDetails(*request.id, request.forSnippets, token);
        co_await refresh;
    } catch (...) {
        // The session keeps or drops the entry on its own; the panel shows what it then holds.
    }
}

void ClipboardModel::connectSecurePreview()
{
    connect(this, &ClipboardModel::arePreviewsActiveChanged, this, &ClipboardModel::securePreviewChanged);
    connect(this, &ClipboardModel::searchChanged, this, [this] {
        followSearchForSecurePreview();
        Q_EMIT securePreviewChanged();
    });
    ItemUnlockSession *session = m_itemActions->unlockSession();
    connect(session, &ItemUnlockSession::revisionChanged, this, &ClipboardModel::securePreviewChanged);
    connect(session, &ItemUnlockSession::entriesChanged, this, &ClipboardModel::securePreviewChanged);
    followSearchForSecurePreview();
}

void ClipboardModel::followSearchForSecurePreview()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_securePreviewSearchConnections))
        disconnect(connection);
    m_securePreviewSearchConnections = {
        connect(m_search, &ClipboardSearchModel::queryRequestChanged, this, &ClipboardModel::securePreviewChanged),
        connect(m_search, &ClipboardSearchModel::selectionChanged, this, &ClipboardModel::securePreviewChanged),
        connect(m_search, &ClipboardSearchModel::selectedDetailsChanged, this, &ClipboardModel::securePreviewChanged),
    };
}

} // namespace lumetra
