#pragma once
// A history service over a store in a throwaway folder (settings file, in-memory key and a scripted
// capture source beside it), opened and ready for the app layer's models. Its blocking helpers run
// off the GUI thread, as the store requires.
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardStorage.h"
#include "support/FakeClipboardProvider.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace lumetra::test {

// Options of a history stored in `folder`: "data/clipboard.db" with an in-memory key, its files in
// "Lumetra Files", its settings in "history.json".
ClipboardHistory::Options temporaryHistoryOptions(const QTemporaryDir &folder);

// Closes the history's store and spoils its database file: every later store call fails to open it
// again. Fails the current test when the file cannot be spoilt.
void breakStore(const std::shared_ptr<ClipboardHistory> &history);

class TemporaryHistory {
public:
    // `authenticateItem` stands for the history's own prompt; the system prompt when absent. Dates
    // come from `clock` when given, else from the system clock.
    explicit TemporaryHistory(ClipboardStorage storage = ClipboardStorage::inMemory,
                              ClipboardHistory::AuthenticateItem authenticateItem = {},
                              std::shared_ptr<const Clock> clock = {});

    const std::shared_ptr<ClipboardHistory> &history() const { return m_history; }
    const std::shared_ptr<FakeClipboardProvider> &provider() const { return m_provider; }

    // Blocking reads and writes through the history, run off the GUI thread.
    QList<ClipboardRecord> historyRecords() const;
    QList<SnippetRecord> snippets() const;
    SnippetRecord saveSnippet(const QString &name, const std::optional<SnippetShortcut> &shortcut = std::nullopt) const;
    ClipboardRecord addHistoryEntry(const QString &text) const;

private:
    QTemporaryDir m_folder;
    std::shared_ptr<FakeClipboardProvider> m_provider = std::make_shared<FakeClipboardProvider>();
    std::shared_ptr<ClipboardHistory> m_history;
};

} // namespace lumetra::test
