/*
 * Sets up clipboard histories whose database, files and settings paths all point into one
 * temporary folder. `temporaryHistoryOptions` only fills in options for a caller that creates the
 * history itself, while the constructor also creates and prepares one. The other members forward
 * to that prepared history through `offGuiThread`, which hands their results back to the caller.
 * `breakStore` takes the path from the history's own configuration, so it does not depend on which
 * of the two built it.
 */
#include "support/TemporaryHistory.h"

#include "core/store/ClipboardDatabaseKey.h"
#include "platform/settings/UserDefaults.h"
#include "support/OffGuiThread.h"

#include <QFile>
#include <QTest>
#include <QUuid>
#include <chrono>

namespace lumetra::test {

ClipboardHistory::Options temporaryHistoryOptions(const QTemporaryDir &folder)
{
    ClipboardDatabaseConfiguration configuration;
    configuration.url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("data/clipboard.db")));
    // Two calls make two separate key providers, even for the same folder.
    configuration.keyProvider = std::make_shared<InMemoryDatabaseKeyProvider>();
    configuration.temporaryFiles = QUrl::fromLocalFile(folder.filePath(QStringLiteral("Lumetra Files")));
    ClipboardHistory::Options options;
    options.configuration = configuration;
    options.settings = std::make_shared<UserDefaults>(folder.filePath(QStringLiteral("history.json")));
    return options;
}

TemporaryHistory::TemporaryHistory(ClipboardStorage storage, ClipboardHistory::AuthenticateItem authenticateItem,
                                   std::shared_ptr<const Clock> clock)
{
    ClipboardHistory::Options options;
    options.clock = std::move(clock);
    ClipboardDatabaseConfiguration configuration;
    configuration.url = QUrl::fromLocalFile(m_folder.path() + QStringLiteral("/data/clipboard.db"));
    configuration.keyProvider = std::make_shared<InMemoryDatabaseKeyProvider>();
    configuration.temporaryFiles = QUrl::fromLocalFile(m_folder.path() + QStringLiteral("/Lumetra Files"));
    options.configuration = configuration;
    options.settings = std::make_shared<UserDefaults>(m_folder.path() + QStringLiteral("/settings.json"));
    options.authenticateItem = std::move(authenticateItem);
    m_history = ClipboardHistory::create(m_provider, storage, options);
    offGuiThread([&] { m_history->prepare(std::chrono::nanoseconds(0)); });
}

QList<ClipboardRecord> TemporaryHistory::historyRecords() const
{
    return offGuiThread([&] { return m_history->historyRecords(QString()); });
}

QList<SnippetRecord> TemporaryHistory::snippets() const
{
    return offGuiThread([&] { return m_history->snippetRecords(QString()); });
}

SnippetRecord TemporaryHistory::saveSnippet(const QString &name, const std::optional<SnippetShortcut> &shortcut) const
{
    return offGuiThread([&] {
        // The body is derived from the name: "Greeting" is saved with the text "Greeting body". A
        // missing shortcut is still passed on as an explicit `set`, holding no value.
        return m_history->saveSnippet(std::nullopt, name, {ClipboardItem::fromText(name + QStringLiteral(" body"))},
                                      std::nullopt, std::nullopt, SnippetShortcutUpdate::set(shortcut));
    });
}

ClipboardRecord TemporaryHistory::addHistoryEntry(const QString &text) const
{
    return offGuiThread([&] {
        return m_history->addHistoryEntry(QUuid::createUuid(), {ClipboardItem::fromText(text)}, std::nullopt, false);
    });
}

void breakStore(const std::shared_ptr<ClipboardHistory> &history)
{
    // The database is closed before its file is overwritten, so that the next use has to open the
    // spoilt file.
    offGuiThread([&] { history->store()->database().close(); });
    QFile file(history->configuration().url.toLocalFile());
    // A failed `QVERIFY` returns from this function only; the calling test runs on, already marked
    // as failed.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(QByteArray(4096, 'x')) == 4096);
}

} // namespace lumetra::test
