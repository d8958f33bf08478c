#include "support/StoreHolder.h"

#include "core/store/ClipboardDatabaseKey.h"
#include "core/store/ClipboardStore.h"

#include <QDir>
#include <QProcess>
#include <QUrl>
#include <chrono>
#include <iostream>
#include <string>

namespace lumetra::test {

int holdStore(const QString &databasePath)
{
    using namespace std::chrono_literals;
    std::string hexKey;
    std::getline(std::cin, hexKey);
    auto key = std::make_shared<InMemoryDatabaseKeyProvider>();
    key->setStoredKey(crypto::SecureBytes(QByteArray::fromHex(QByteArray::fromStdString(hexKey))));
    ClipboardStore store(ClipboardStorage::disk,
                         {QUrl::fromLocalFile(databasePath), key, QUrl::fromLocalFile(QDir::tempPath() + "/unused")});
    try {
        store.open(0s);
        std::cout << "ready" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    } catch (const std::exception &error) {
        std::cout << "failed " << error.what() << std::endl;
        return 1;
    }
    return 0;
}

QByteArray readLine(QProcess &process)
{
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10000))
            return {};
    }
    return process.readLine().trimmed();
}

} // namespace lumetra::test
