#pragma once
// The snippets: the ranked search, the user's order (sortOrder values handed out 1024 apart, moves
// that rewrite only the moved snippets while their new neighbours leave room, renumbering when they
// do not), the details, and the writes (content, name, protection, shortcut, a use), with the check
// that keeps one snippet per key combination. Deleting snippets is ClipboardEntryDeletion's.
//
// Threading: every blocking method is an operation of the store (ClipboardStoreConnection.h): it
// refuses the GUI thread and holds the operation mutex. The static connection-level pieces run only
// inside an operation (withConnection, or another operation's transaction). Every write publishes
// its rows after the commit (ClipboardChangePublisher).
#include "core/model/ClipboardEntry.h"
#include "core/model/SnippetRecord.h"
#include "core/store/ClipboardStoreConnection.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>
#include <utility>

namespace lumetra {

class ClipboardChangePublisher;
class ClipboardHistoryTable;
class ClipboardResourceFiles;

class ClipboardSnippetTable {
public:
    // Details of snippets come through `history`'s itemDetails (which leaves snippets out of the
    // content cache).
    ClipboardSnippetTable(ClipboardStoreConnection &connection, ClipboardResourceFiles &resources,
                          ClipboardChangePublisher &publisher, ClipboardHistoryTable &history)
        : m_database(connection), m_resources(resources), m_publisher(publisher), m_history(history)
    {}
    ClipboardSnippetTable(const ClipboardSnippetTable &) = delete;
    ClipboardSnippetTable &operator=(const ClipboardSnippetTable &) = delete;

    // ---- Reads, search and order

    // The snippet normalisation that the stored search texts and the search query both go through:
    // full case folding, diacritics removed, composed to form C; nothing trimmed.
    static QString normalizedSnippetText(const QString &text);

    // Every snippet whose normalised name equals the query (rank 0), begins with it (1) or contains
    // it (2), whose normalised text contains it when unprotected (3), or whose source application is
    // in `bundleIDs` (4, absent application = the empty text), by rank, then the user's order, then
    // identifier text. An empty normalised query lists every snippet in the user's order. The query
    // is only ever bound, so "%" and "_" are ordinary characters. Throws coderReadCorrupt when a
    // row is unreadable.
    QList<SnippetRecord> searchSnippets(const QString &query, const QSet<QString> &bundleIDs);

    // The user's order of every snippet, and the records of the snippets among `ids` that are still
    // stored, in that order, read in one operation: what a reader that holds the other snippets'
    // rows needs after `ids` changed. Throws coderReadCorrupt when a row is unreadable.
    struct SnippetsAmong {
        QList<QUuid> order;
        QList<SnippetRecord> records;
    };
    SnippetsAmong snippetsAmong(const QSet<QUuid> &ids);

    // The details of the snippet `id` (a protected one without its items unless
    // `includingSecureContent`); nothing when there is no such snippet. Snippets never go through
    // the content cache.
    std::optional<ClipboardEntryDetails> snippetDetails(const QUuid &id, bool includingSecureContent);

    // Moves the snippets `ids` (kept in their current relative order) in front of `before`, or to
    // the end when it is absent, in one immediate transaction. Throws fileNoSuchFile when `ids` is
    // empty, holds an identifier twice or names no stored snippet, or when `before` names none.
    // Notifies the snippet change only when the order changed.
    void moveSnippets(const QList<QUuid> &ids, const std::optional<QUuid> &before);

    // ---- Writes

    // Saves a snippet with its content: a new one when `id` is absent (placed at the end of the
    // user's order, used 0 times, dated now), else the stored one replaced in place (its dates, use
    // count and place kept). The name is trimmed at both ends; protection is kept when
    // `requiresAuthentication` is absent (a new snippet is unprotected). Content that points at
    // stored files is read first, resource files are written before one transaction writes every
    // row, files only the old content used are removed after it. Counts one snippet change and
    // returns the snippet as stored. Throws validationMissingMandatoryProperty (empty name, no
    // items, an item without representations, a bad shortcut), fileNoSuchFile (no snippet `id`),
    // SnippetSaveError shortcutConflict naming the snippet that holds the shortcut,
    // fileReadCorruptFile (a stored snippet without payload, or one not readable after the save)
    // and the errors of reading and writing resources.
    SnippetRecord saveSnippet(const std::optional<QUuid> &id, const QString &name, const QList<ClipboardItem> &items,
                              const ClipboardContext &context, std::optional<bool> requiresAuthentication,
                              const SnippetShortcutUpdate &shortcut);
    // Changes a stored snippet's name (trimmed at both ends), protection (kept when absent) and
    // shortcut, in one transaction; content, dates and order stay. Throws
    // validationMissingMandatoryProperty for an empty name, fileNoSuchFile for no such snippet, and
    // SnippetSaveError shortcutConflict naming the snippet that holds the shortcut.
    SnippetRecord renameSnippet(const QUuid &id, const QString &name, std::optional<bool> requiresAuthentication,
                                const SnippetShortcutUpdate &shortcut);
    // Removes the snippet's shortcut and sets its update time; no such snippet is no error.
    void removeSnippetShortcut(const QUuid &id);
    // Counts one use of the snippet and sets its date to now; no such snippet is no error.
    void markSnippetCopied(const QUuid &id);
    // Writes every row of one snippet (entries, snippet_details, entry_payloads, entry_resources),
    // each updated in place when it exists, else inserted; a new snippet goes to the end of the
    // order. `storedItems` are in stored form; on disk their resources must be the snippets'.
    // Call inside a transaction of an operation.
    void writeSnippet(const SnippetRecord &snippet, const QList<ClipboardItem> &storedItems, SqlConnection &connection);

    // ---- Connection-level pieces, only inside an operation of the store

    using SnippetOrderEntry = std::pair<QUuid, std::int64_t>;
    static constexpr std::int64_t snippetSortOrderStep = 1024;
    // The snippet query: the 13 columns of a snippet row, without order (callers append conditions).
    static QString snippetQuery();
    static std::optional<SnippetRecord> snippetRecord(const SqlStatement &row);
    static std::optional<SnippetRecord> snippetRecord(const QUuid &id, SqlConnection &connection);
    // Every snippet with its sortOrder, in the user's order (sortOrder, then identifier text).
    static QList<SnippetOrderEntry> snippetOrder(SqlConnection &connection);
    // `count` values strictly between the bounds, or 1024 apart after `lower` / before `upper`;
    // nothing when they do not fit (or would leave the 64-bit range).
    static std::optional<QList<std::int64_t>> sortOrderValues(std::int64_t count, std::optional<std::int64_t> lower,
                                                              std::optional<std::int64_t> upper);
    static void assignSortOrders(const QList<QUuid> &ids, const QList<std::int64_t> &values, SqlConnection &connection);
    // Gives the snippets 1024, 2048, … in the given order; returns the last value (0 for none).
    static std::int64_t renumberSnippets(const QList<QUuid> &ids, SqlConnection &connection);
    // The sortOrder of a new snippet: the largest one + 1024, renumbering everything first when
    // that would overflow.
    static std::int64_t nextSortOrder(SqlConnection &connection);
    // Refuses a shortcut outside key codes 0-127 or with negative modifiers
    // (validationMissingMandatoryProperty), and one whose key and modifiers another snippet holds
    // (SnippetSaveError shortcutConflict, whatever either action is).
    static void checkSnippetShortcut(const std::optional<SnippetShortcut> &shortcut, const QUuid &excluding,
                                     SqlConnection &connection);
    // A snippet name as stored: one line, bounded, without control characters (snippetNameAsKept).
    static QString trimmedSnippetName(const QString &name);

private:
    ClipboardStoreConnection &m_database;
    ClipboardResourceFiles &m_resources;
    ClipboardChangePublisher &m_publisher;
    ClipboardHistoryTable &m_history;
};

} // namespace lumetra
