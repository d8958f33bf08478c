#pragma once
// The app's store in a test home, opened from outside: the options of a history of the test's own
// over the app's database, with the key the app keeps in the keyring. Only while no copy of the app
// runs in that home.
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardDatabaseConfiguration.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "platform/settings/UserDefaults.h"
#include "support/LumetraProcess.h"

#include <QUrl>

#include <memory>

namespace lumetra::test {

inline ClipboardHistory::Options outsideStoreOptions(const LumetraHome &home)
{
    ClipboardDatabaseConfiguration configuration;
    configuration.url =
        QUrl::fromLocalFile(home.path(QStringLiteral("home/.local/share/com.lumetra.mac/clipboard.db")));
    configuration.keyProvider = std::make_shared<ClipboardDatabaseKey>(QStringLiteral("clipboard.db"));
    configuration.temporaryFiles = QUrl::fromLocalFile(home.path(QStringLiteral("reopened")));
    ClipboardHistory::Options options;
    options.configuration = configuration;
    options.settings = std::make_shared<UserDefaults>(home.path(QStringLiteral("reopened.json")));
    return options;
}

} // namespace lumetra::test
