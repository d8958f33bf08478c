// The item actions' entry points. The pipeline behind them is not built yet: they do nothing.
#include "app/clipboard/ClipboardModel.h"

#include "app/access/ItemUnlockSession.h"

namespace lumetra {

void ClipboardModel::performAction(ClipboardItemAction, int, bool, std::shared_ptr<ItemAuthenticationRequest>) {}

void ClipboardModel::handleAction(ClipboardItemAction, std::shared_ptr<ItemAuthenticationRequest>) {}

void ClipboardModel::performActionOnRecord(ClipboardItemAction, const ClipboardRecord &) {}

void ClipboardModel::performActionOnTarget(ClipboardItemAction, const ClipboardActionTarget &, int,
                                           std::optional<QList<ClipboardItem>>)
{}

} // namespace lumetra
