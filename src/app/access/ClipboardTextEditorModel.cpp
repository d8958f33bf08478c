#include "app/access/ClipboardTextEditorModel.h"

#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "core/history/ClipboardOutputPreparation.h"

#include "platform/richtext/RichText.h"
#include "platform/richtext/SafeTextDocument.h"
#include "platform/support/Errors.h"

#include <QCoro/QCoroTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QThread>
#include <QUndoStack>
#include <algorithm>
#include <optional>

namespace lumetra {

namespace {

// A copy of one document made on the GUI thread in two turns of its event loop, each costing about
// half of what clone() costs there: the fragment of the whole text (the content as it is at that
// moment) and the images it shows, then a document built from them the way clone() builds its
// copy. The document belongs to no thread: a worker borrows it for reading.
class DocumentCopy {
public:
    explicit DocumentCopy(const QTextDocument &source)
        : m_fragment(&source), m_empty(source.isEmpty()), m_rootFrameFormat(source.rootFrame()->frameFormat()),
          m_title(source.metaInformation(QTextDocument::DocumentTitle)),
          m_url(source.metaInformation(QTextDocument::DocumentUrl)), m_pageSize(source.pageSize()),
          m_indentWidth(source.indentWidth()), m_textOption(source.defaultTextOption()), m_font(source.defaultFont()),
          m_styleSheet(source.defaultStyleSheet())
    {
        if (m_empty) {
            m_firstBlockFormat = source.begin().blockFormat();
            m_firstBlockCharFormat = source.begin().charFormat();
        }
        for (QTextBlock block = source.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (!format.isImageFormat())
                    continue;
                const QUrl name(format.toImageFormat().name());
                const QVariant image = source.resource(QTextDocument::ImageResource, name);
                if (image.isValid())
                    m_images.append({name, image});
            }
        }
    }

    // The second turn: the copy, which fetches no resource of its own.
    void build()
    {
        auto copy = std::make_unique<richtext::SafeTextDocument>();
        copy->setUndoRedoEnabled(false);
        for (const auto &[name, image] : std::as_const(m_images))
            copy->addResource(QTextDocument::ImageResource, name, image);
        QTextCursor cursor(copy.get());
        if (m_empty) {
            if (m_firstBlockFormat.isValid() && !m_firstBlockFormat.isEmpty())
                cursor.setBlockFormat(m_firstBlockFormat);
            if (m_firstBlockCharFormat.isValid() && !m_firstBlockCharFormat.isEmpty())
                cursor.setBlockCharFormat(m_firstBlockCharFormat);
        } else {
            cursor.insertFragment(m_fragment);
        }
        // Made here, where it may be: nothing of the copy is created later on the worker.
        copy->rootFrame()->setFrameFormat(m_rootFrameFormat);
        copy->setMetaInformation(QTextDocument::DocumentTitle, m_title);
        copy->setMetaInformation(QTextDocument::DocumentUrl, m_url);
        copy->setPageSize(m_pageSize);
        copy->setIndentWidth(m_indentWidth);
        copy->setDefaultTextOption(m_textOption);
        copy->setDefaultFont(m_font);
        if (!m_styleSheet.isEmpty())
            copy->setDefaultStyleSheet(m_styleSheet);
        copy->moveToThread(nullptr);
        m_fragment = QTextDocumentFragment();
        m_images.clear();
        m_copy = std::move(copy);
    }

    QTextDocument *document() const { return m_copy.get(); }

private:
    QTextDocumentFragment m_fragment;
    bool m_empty = true;
    QTextBlockFormat m_firstBlockFormat;
    QTextCharFormat m_firstBlockCharFormat;
    QTextFrameFormat m_rootFrameFormat;
    QString m_title;
    QString m_url;
    QSizeF m_pageSize;
    qreal m_indentWidth = 0;
    QTextOption m_textOption;
    QFont m_font;
    QString m_styleSheet;
    QList<std::pair<QUrl, QVariant>> m_images;
    std::unique_ptr<QTextDocument> m_copy;
};

// A copy of no thread, taken over by the calling (worker) thread for as long as it is read.
class BorrowedDocument {
public:
    explicit BorrowedDocument(QTextDocument *document) : m_document(document)
    {
        if (m_document)
            m_document->moveToThread(QThread::currentThread());
    }
    ~BorrowedDocument()
    {
        if (m_document)
            m_document->moveToThread(nullptr);
    }
    BorrowedDocument(const BorrowedDocument &) = delete;
    BorrowedDocument &operator=(const BorrowedDocument &) = delete;

private:
    QTextDocument *m_document;
};

// What makeItem needs of one buffer, taken on the GUI thread. The copies are destroyed there, by
// the coroutine that holds them. A plain text is saved from its characters only, so of a plain
// buffer only they are taken (a copy of the string, where a copy of the document would cost the GUI
// thread time in its count of paragraphs); the worker makes a document of them.
struct Snapshot {
    ClipboardTextDocument document;
    std::unique_ptr<DocumentCopy> text;
    std::optional<QString> characters;
    bool usesPlainText = false;
    std::unique_ptr<DocumentCopy> retainedRichText;
};

// Whether the characters of `document` stand for it whole when it is saved as plain text: it has
// no frame, whose boundaries are characters a plain document made of them would lose.
bool savedByCharacters(const QTextDocument &document)
{
    return document.rootFrame()->childFrames().isEmpty();
}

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
        const bool plain = !buffer->isRichText();
        Snapshot snapshot{buffer->textDocument(), nullptr, std::nullopt, plain,
                          retained ? std::make_unique<DocumentCopy>(*retained) : nullptr};
        if (plain && savedByCharacters(*buffer->document()))
            snapshot.characters = richtext::documentCharacters(*buffer->document());
        else
            snapshot.text = std::make_unique<DocumentCopy>(*buffer->document());
        snapshots.push_back(std::move(snapshot));
    }
    // From here on only the snapshots are used: the model may be gone. The copies are built in
    // later turns, so that no single one holds the event loop for long.
    for (Snapshot &snapshot : snapshots) {
        for (DocumentCopy *copy : {snapshot.text.get(), snapshot.retainedRichText.get()}) {
            if (!copy)
                continue;
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            if (token.isCancelled())
                throw OperationCancelled();
            copy->build();
        }
    }
    QList<ClipboardItem> items;
    for (const Snapshot &snapshot : snapshots) {
        const auto make = [document = snapshot.document, text = snapshot.text ? snapshot.text->document() : nullptr,
                           characters = snapshot.characters, usesPlainText = snapshot.usesPlainText,
                           retained = snapshot.retainedRichText ? snapshot.retainedRichText->document()
                                                                : nullptr](std::stop_token stop) {
            const BorrowedDocument borrowedRetained(retained);
            if (!text) {
                QTextDocument plain;
                plain.setPlainText(*characters);
                return document.makeItem(plain, usesPlainText, retained, stop);
            }
            const BorrowedDocument borrowedText(text);
            return document.makeItem(*text, usesPlainText, retained, stop);
        };
        ClipboardItem item = co_await runBlocking(pool, token, make);
        items.append(std::move(item));
    }
    co_return items;
}

} // namespace lumetra
