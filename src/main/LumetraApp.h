#pragma once
// The application object: owns what lives as long as the process, in the order it comes up. The
// worker pools and the root of every cancellation first, then the global hot-key registry and the
// launch-at-login model the windows share, the delegate, the one AppModel (made at the first call
// of model(), with the standard settings), and the scenes (tray icon, windows) built from the two.
// Telemetry is started by the entry point before this object exists.
//
// Going, it cancels the root first (every token of the application), then the scenes and the
// model go, the temporary copies they released are removed, then the pools go, which wait for every
// call still running on them.
//
// Threading: GUI thread only.
#include "app/shell/AppDelegate.h"
#include "app/tasks/Cancellation.h"
#include "app/tasks/WorkerPool.h"

#include <memory>

namespace lumetra {

class AppModel;
class GlobalHotKeyRegistry;
class LoginItemModel;
class LumetraScenes;
class UserDefaults;

class LumetraApp {
public:
    LumetraApp();
    ~LumetraApp();
    LumetraApp(const LumetraApp &) = delete;
    LumetraApp &operator=(const LumetraApp &) = delete;

    AppDelegate &delegate() { return m_delegate; }
    // The one model, made at the first call; later calls return the same one.
    AppModel &model();
    // The scene description over the model and the delegate, made at the first call.
    LumetraScenes &scenes();

private:
    WorkerPools m_pools;
    CancellationSource m_root;
    UserDefaults &m_defaults;
    std::unique_ptr<GlobalHotKeyRegistry> m_hotKeys;
    std::unique_ptr<LoginItemModel> m_loginItem;
    AppDelegate m_delegate;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<LumetraScenes> m_scenes;
};

} // namespace lumetra
