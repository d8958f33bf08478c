/*
 * Keeps a store open in a process driven over its standard streams, and reads such a process's
 * replies from the other end. holdStore takes the key in hex as its first input line, opens the
 * database, prints "ready", then inserts a row for each "save" command until input ends. readLine
 * fetches one reply at a time from a QProcess.
 */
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
        store.database().open(0s);
        // std::endl flushes; without that the line could sit in the buffer while the reader waits
        // for it.
        std::cout << "ready" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString command = QString::fromStdString(line);
            if (!command.startsWith(QLatin1String("save ")))
                continue;
            // Skips the five characters of "save ", so "save ab12" stores the uuid "ab12".
            const QString uuid = command.mid(5);
            store.database().withConnection([&](SqlConnection &connection) {
                connection.execute(QStringLiteral("INSERT INTO entries (uuid, collection, title, contentText, "
                                                  "contentType, accessedCount, timestamp) VALUES (?, 'history', "
                                                  "'Title', 'text', 'text', 0, 1.0)"),
                                   uuid);
            });
            std::cout << "saved " << line.substr(5) << std::endl;
        }
    } catch (const std::exception &error) {
        // A failed insert lands here as well as a failed open, so no command is served after the
        // first error.
        std::cout << "failed " << error.what() << std::endl;
        return 1;
    }
    return 0;
}

QByteArray readLine(QProcess &process)
{
    while (!process.canReadLine()) {
        // The ten seconds start again whenever data arrives without completing a line. The empty
        // result looks the same as a blank line.
        if (!process.waitForReadyRead(10000))
            return {};
    }
    return process.readLine().trimmed();
}

} // namespace lumetra::test
