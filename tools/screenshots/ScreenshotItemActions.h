#pragma once
// The item actions over a history as the application makes them: the snippet library, the unlock
// session and the handler over that session. Members go in reverse order, the handler first.
#include "app/access/ItemActionHandler.h"
#include "app/access/ItemUnlockSession.h"
#include "app/access/SnippetLibrary.h"
#include "app/tasks/WorkerPool.h"

#include <memory>
#include <utility>

namespace lumetra::screenshots {

struct ItemActions {
    // With the application's loads and unlocks, through `pools`.
    ItemActions(const std::shared_ptr<ClipboardHistory> &history, WorkerPools &pools, AppTelemetry &telemetry)
        : library(history, pools.data), session(history, pools), handler(history, session, pools, telemetry)
    {}
    // With the given snippet loads (a change reloads them all), unlocks and detail loads.
    ItemActions(const std::shared_ptr<ClipboardHistory> &history, SnippetLibrary::LoadItems loadItems,
                ItemUnlockSession::Unlock unlock, ItemUnlockSession::LoadDetails loadDetails, WorkerPools &pools,
                AppTelemetry &telemetry)
        : library(history, std::move(loadItems)), session(history, std::move(unlock), std::move(loadDetails)),
          handler(history, session, pools, telemetry)
    {}

    SnippetLibrary library;
    ItemUnlockSession session;
    ItemActionHandler handler;
};

} // namespace lumetra::screenshots
