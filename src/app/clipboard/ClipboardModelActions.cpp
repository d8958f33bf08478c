// The item actions' entry points. The pipeline behind them is not built yet: they write down what
// reached them and do nothing else.
#include "app/clipboard/ClipboardModel.h"

#include "app/access/ItemUnlockSession.h"

namespace lumetra {

using EntryPoint = ClipboardModel::RecordedActionCall::EntryPoint;

void ClipboardModel::performAction(ClipboardItemAction action, int itemIndex, bool,
                                   std::shared_ptr<ItemAuthenticationRequest>)
{
    m_recordedActionCalls.append({EntryPoint::performAction, action, std::nullopt, std::nullopt, itemIndex, {}});
}

void ClipboardModel::handleAction(ClipboardItemAction action, std::shared_ptr<ItemAuthenticationRequest>)
{
    m_recordedActionCalls.append({EntryPoint::handleAction, action, std::nullopt, std::nullopt, 0, {}});
}

void ClipboardModel::performActionOnRecord(ClipboardItemAction action, const ClipboardRecord &record)
{
    m_recordedActionCalls.append({EntryPoint::performActionOnRecord, action, record, std::nullopt, 0, {}});
}

void ClipboardModel::performActionOnTarget(ClipboardItemAction action, const ClipboardActionTarget &target,
                                           int itemIndex, std::optional<QList<ClipboardItem>> copiedItems)
{
    m_recordedActionCalls.append(
        {EntryPoint::performActionOnTarget, action, std::nullopt, target, itemIndex, std::move(copiedItems)});
}

} // namespace lumetra
