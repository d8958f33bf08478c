#pragma once
// The one-time welcome content of a database: a few history entries and a sample snippet, stored
// once per database (its "app_metadata" row records that it was done).
//
// Threading: both methods are operations of the store (ClipboardStoreConnection.h): they refuse the
// GUI thread and hold the operation mutex.
#include "core/model/ClipboardEntry.h"
#include "core/store/ClipboardStoreConnection.h"

#include <QList>
#include <QString>
#include <stop_token>

namespace lumetra {

class ClipboardChangePublisher;
class ClipboardHistoryTable;
class ClipboardResourceFiles;
class ClipboardSnippetTable;

class ClipboardWelcomeContent {
public:
    ClipboardWelcomeContent(ClipboardStoreConnection &connection, ClipboardResourceFiles &resources,
                            ClipboardChangePublisher &publisher, ClipboardHistoryTable &history,
                            ClipboardSnippetTable &snippets)
        : m_database(connection), m_resources(resources), m_publisher(publisher), m_history(history),
          m_snippets(snippets)
    {}

    // Whether the welcome content was never stored in this database.
    bool needsWelcomeContent();
    // Once per database: stores the welcome history entries when the history is empty and a sample
    // snippet (`snippetName`, `snippetItems`) when there are no snippets, and records that this was
    // done, in one transaction; then counts a change of both collections. Does nothing when it was
    // done before. Throws validationMissingMandatoryProperty for no entries, OperationCancelled
    // when `stop` is requested before anything is written.
    void insertWelcomeContent(const QList<ClipboardEntry> &entries, const QString &snippetName,
                              const QList<ClipboardItem> &snippetItems, const std::stop_token &stop = {});

private:
    ClipboardStoreConnection &m_database;
    ClipboardResourceFiles &m_resources;
    ClipboardChangePublisher &m_publisher;
    ClipboardHistoryTable &m_history;
    ClipboardSnippetTable &m_snippets;
};

} // namespace lumetra
