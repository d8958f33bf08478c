#include "LumetraApp.h"

#include "app/settings/LoginItemModel.h"
#include "app/settings/LoginItemService.h"
#include "app/shell/AppModel.h"
#include "app/shell/LumetraScenes.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/store/PreparedFileCache.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/settings/UserDefaults.h"
#include "platform/x11/X11HotKeyGrabber.h"

namespace lumetra {

LumetraApp::LumetraApp()
    : m_defaults(UserDefaults::standard()),
      m_hotKeys(std::make_unique<GlobalHotKeyRegistry>(m_defaults, std::make_unique<X11HotKeyGrabber>())),
      m_loginItem(std::make_unique<LoginItemModel>(std::make_shared<LoginItemService>(LoginItemService::mainApp()),
                                                   m_pools.data, m_root.token()))
{}

LumetraApp::~LumetraApp()
{
    // Every token of the application first, so that work still under way ends before its owners go.
    m_root.cancel();
    m_scenes.reset();
    m_model.reset();
    // The temporary copies the model let go are removed before the process ends.
    PreparedFileCache::shared()->finishReleases();
}

AppModel &LumetraApp::model()
{
    if (!m_model) {
        AppServices services{m_pools, m_root.token(), m_defaults, *m_hotKeys, AppTelemetry::shared()};
        services.requestQuit = [this] { m_delegate.requestQuit(); };
        m_model = std::make_unique<AppModel>(m_defaults, std::move(services));
    }
    return *m_model;
}

LumetraScenes &LumetraApp::scenes()
{
    if (!m_scenes) {
        AppModel &appModel = model();
        m_scenes = std::make_unique<LumetraScenes>(
            appModel, m_delegate,
            SceneServices{m_defaults, *m_hotKeys, AppTelemetry::shared(), *m_loginItem, m_root.token()});
    }
    return *m_scenes;
}

} // namespace lumetra
