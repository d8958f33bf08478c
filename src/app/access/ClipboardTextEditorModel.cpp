#include "app/access/ClipboardTextEditorModel.h"

#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "core/history/ClipboardOutputPreparation.h"

#include <QTextDocument>
#include <QUndoStack>
#include <algorithm>

namespace lumetra {

namespace {

// What makeItem needs of one buffer, copied on the GUI thread. The documents are only read on the
// worker and destroyed on the GUI thread, by the coroutine that holds them.
struct Snapshot {
    ClipboardTextDocument document;
    std::shared_ptr<const QTextDocument> text;
    bool usesPlainText = false;
    std::shared_ptr<const QTextDocument> retainedRichText;
};

} // namespace

ClipboardTextEditorModel::ClipboardTextEditorModel(std::vector<std::unique_ptr<ClipboardTextBuffer>> buffers)
    : m_buffers(std::move(buffers))
{}

ClipboardTextEditorModel::~ClipboardTextEditorModel() = default;

QCoro::Task<std::unique_ptr<ClipboardTextEditorModel>>
ClipboardTextEditorModel::load(ClipboardEntryDetails details, std::shared_ptr<ClipboardHistory> history,
                               WorkerPool &pool, CancellationToken token)
{
    const ClipboardEntry entry = details.entry();
    // The buffers' copies of the texts are made on the worker too: for a large text they are what
    // would keep the GUI thread longest.
    using Read = std::vector<std::pair<ClipboardTextDocument, ClipboardTextBuffer::Prepared>>;
    const auto read = [history, entry](std::stop_token stop) {
        Read prepared;
        for (ClipboardTextDocument &document :
             ClipboardOutputPreparation(history->configuration()).textDocuments(entry, stop)) {
            checkCancellation(stop);
            ClipboardTextBuffer::Prepared copies = ClipboardTextBuffer::prepare(document);
            prepared.emplace_back(std::move(document), std::move(copies));
        }
        return prepared;
    };
    Read documents = co_await runBlocking(pool, token, read);
    std::vector<std::unique_ptr<ClipboardTextBuffer>> buffers;
    buffers.reserve(documents.size());
    for (auto &[document, prepared] : documents)
        buffers.push_back(std::make_unique<ClipboardTextBuffer>(std::move(document), std::move(prepared)));
    co_return std::make_unique<ClipboardTextEditorModel>(std::move(buffers));
}

bool ClipboardTextEditorModel::hasChanges() const
{
    return std::any_of(m_buffers.cbegin(), m_buffers.cend(),
                       [](const std::unique_ptr<ClipboardTextBuffer> &buffer) { return buffer->hasChanges(); });
}

void ClipboardTextEditorModel::convertText(bool toPlainText, QUndoStack *undoStack)
{
    const auto convertible = [toPlainText](const std::unique_ptr<ClipboardTextBuffer> &buffer) {
        return toPlainText ? buffer->isRichText() : !buffer->isRichText() && buffer->retainedRichText();
    };
    if (std::none_of(m_buffers.cbegin(), m_buffers.cend(), convertible))
        return;

    QUndoStack *group = undoStack;
    for (auto it = m_buffers.cbegin(); !group && it != m_buffers.cend(); ++it) {
        if (ClipboardTextEditingView *view = (*it)->textView())
            group = view->undoStack();
    }
    // Several items convert as one undo step, named after the direction.
    const std::shared_ptr<ClipboardTextBuffer::ConversionName> name =
        group ? ClipboardTextBuffer::newConversionName() : nullptr;
    if (group)
        group->beginMacro(ClipboardTextBuffer::conversionName(!toPlainText));
    for (const std::unique_ptr<ClipboardTextBuffer> &buffer : m_buffers) {
        if (!convertible(buffer))
            continue;
        if (toPlainText) {
            buffer->convertToPlainText(group, name);
        } else {
            // The retained text goes in as the content: hold it while it is replaced.
            const std::shared_ptr<const QTextDocument> retained(buffer->retainedRichText()->clone());
            QUndoStack *stack = group ? group : (buffer->textView() ? buffer->textView()->undoStack() : nullptr);
            buffer->replaceContent(*retained, true, nullptr, stack, name);
        }
    }
    if (group) {
        group->endMacro();
        ClipboardTextBuffer::nameClosedConversion(name, group);
    }
}

QCoro::Task<QList<ClipboardItem>> ClipboardTextEditorModel::makeItems(WorkerPool &pool, CancellationToken token) const
{
    std::vector<Snapshot> snapshots;
    snapshots.reserve(m_buffers.size());
    for (const std::unique_ptr<ClipboardTextBuffer> &buffer : m_buffers) {
        const QTextDocument *retained = buffer->retainedRichText();
        snapshots.push_back({buffer->textDocument(), std::shared_ptr<const QTextDocument>(buffer->text()),
                             !buffer->isRichText(),
                             retained ? std::shared_ptr<const QTextDocument>(retained->clone()) : nullptr});
    }
    // From here on only the snapshots are used: the model may be gone.
    QList<ClipboardItem> items;
    for (const Snapshot &snapshot : snapshots) {
        const auto make = [document = snapshot.document, text = snapshot.text.get(),
                           usesPlainText = snapshot.usesPlainText, retained = snapshot.retainedRichText.get()](
                              std::stop_token stop) { return document.makeItem(*text, usesPlainText, retained, stop); };
        ClipboardItem item = co_await runBlocking(pool, token, make);
        items.append(std::move(item));
    }
    co_return items;
}

} // namespace lumetra
