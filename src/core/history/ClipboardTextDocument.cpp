/*
 * Turns a clipboard item into a document to edit and turns the edited document back into an item.
 * Reading makes two passes over the item's representations, one for rich text and one for plain
 * text, and takes the first that can be read in each; the item's plain-text flag then decides
 * which becomes the shown text and whether the rich one is kept aside. HTML takes a detour through
 * the application's thread, with a shared state carrying the result or the error back. Writing
 * compares the edited documents with those that were read, so that untouched content keeps its
 * stored representations and changed content is serialised anew.
 */
#include "core/history/ClipboardTextDocument.h"

#include "core/model/ClipboardTypingContent.h"
#include "core/store/PayloadResolution.h"
#include "platform/support/Errors.h"
#include "platform/support/WorkerThread.h"
#include "platform/text/LegacyText.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace lumetra {

namespace {

using richtext::DocumentType;

// The plain-text identifiers in the order they are tried, each with the decoding of its bytes
// (strict: bytes that are not text in the encoding give nothing rather than replacement characters).
struct PlainTextSource {
    QString typeIdentifier;
    std::optional<QString> (*decode)(const QByteArray &);
};

// The URL comes last, so its own text serves when no plain-text representation could be decoded.
const QList<PlainTextSource> &plainTextSources()
{
    static const QList<PlainTextSource> sources{
        {kPlainTextType, &text::decodeUtf8},
        {kUtf16PlainTextType, &text::decodeUtf16LittleEndian},
        {kUtf16ExternalPlainTextType, &text::decodeUtf16},
        {kURLType, &text::decodeUtf8},
    };
    return sources;
}

// The ClipboardItem constructor keeps one representation per identifier, so the first match is
// also the only one.
const ClipboardRepresentation *firstRepresentation(const ClipboardItem &item, const QString &typeIdentifier)
{
    for (const ClipboardRepresentation &representation : item.representations()) {
        if (representation.typeIdentifier == typeIdentifier)
            return &representation;
    }
    return nullptr;
}

// Qt's HTML import is parsed on the GUI thread, as the desktop's attributed-string reader is (the
// reader refuses HTML whose parse would take more than about 100 ms). A worker posts the parse
// there and waits; when `stop` is requested first it stops waiting and the parse, if it has not
// begun, is skipped. The document is handed to the waiting thread.
richtext::DisplayDocument readHtmlOnGuiThread(const QByteArray &bytes, std::stop_token stop)
{
    QCoreApplication *application = QCoreApplication::instance();
    // On the application's own thread a queued parse could not run while this call waits for it,
    // so the parse is done directly. The same goes when there is no application to post to.
    if (!application || QThread::currentThread() == application->thread())
        return richtext::readDisplayDocument(bytes, DocumentType::html);

    // Shared by the waiting worker and the posted parse; `mutex` guards the fields below it.
    // Either side may finish first, so both hold the state through a shared pointer: after a
    // cancellation the worker has left while the posted call may still be in the queue.
    struct State {
        std::mutex mutex;
        std::condition_variable_any finished;
        bool done = false;
        bool abandoned = false;
        richtext::DisplayDocument read;
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    QThread *caller = QThread::currentThread();
    QMetaObject::invokeMethod(
        application,
        [state, bytes, caller] {
            {
                // The lock is released before the parse, so a worker that is cancelled meanwhile
                // can mark the state abandoned and leave without waiting for the parse to end.
                std::lock_guard lock(state->mutex);
                if (state->abandoned)
                    return;
            }
            richtext::DisplayDocument read;
            std::exception_ptr error;
            try {
                read = richtext::readDisplayDocument(bytes, DocumentType::html);
            } catch (...) {
                // An exception must not escape into Qt's event loop, so it is carried over and
                // thrown again on the worker.
                error = std::current_exception();
            }
            std::lock_guard lock(state->mutex);
            if (state->abandoned)
                return; // the document dies here, on the thread it belongs to
            // A QObject can be pushed to another thread only from the thread it lives in, so the
            // move happens here and not on the worker.
            if (read.document)
                read.document->moveToThread(caller);
            state->read = std::move(read);
            state->error = error;
            state->done = true;
            state->finished.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(state->mutex);
    // Returns with the lock held, either because the parse is done or because stop was requested.
    // `done` is then tested rather than the stop token, so a result that arrived together with the
    // request is still used.
    state->finished.wait(lock, stop, [&] { return state->done; });
    if (!state->done) {
        // Set under the same lock under which the posted call tests it, so the call either
        // delivers before this point or sees the mark and drops its document.
        state->abandoned = true;
        throw OperationCancelled();
    }
    if (state->error)
        std::rethrow_exception(state->error);
    return std::move(state->read);
}

// A large RTF or RTFD document is built only up to the display bound; its text is read whole.
richtext::DisplayDocument readRich(const QByteArray &bytes, DocumentType type, std::stop_token stop)
{
    if (type == DocumentType::html)
        return readHtmlOnGuiThread(bytes, stop);
    return richtext::readDisplayDocument(bytes, type);
}

// Takes the result by value because the document and its characters are moved out; a caller that
// moves its own result in must not use it afterwards.
SharedRichTextDocument sharedDocument(richtext::DisplayDocument read)
{
    return SharedRichTextDocument(std::move(read.document), std::move(read.characters), read.complete);
}

std::unique_ptr<QTextDocument> plainDocument(const QString &text)
{
    auto document = std::make_unique<QTextDocument>();
    document->setPlainText(text);
    return document;
}

// The comparison is textEquals, so an edit that merely swaps a composed letter for its decomposed
// spelling counts as no change.
bool sameCharacters(const QTextDocument &a, const QTextDocument &b)
{
    return textEquals(richtext::documentCharacters(a), richtext::documentCharacters(b));
}

} // namespace

// The position decides which format is edited when an item offers several: with RTF and HTML both
// present, the RTF is read and makeItem later writes RTF, and HTML is tried only if the RTF fails.
const QList<richtext::DocumentType> &richTextReadingOrder()
{
    static const QList<DocumentType> order{DocumentType::rtfd, DocumentType::rtf, DocumentType::html};
    return order;
}

// Copies the stretches between object characters. For "a", an image and "b", the image is at
// position 1: "a" is appended, `copied` becomes 2, and the tail "b" completes "ab". Without any
// U+FFFC the characters are returned as they are.
QString plainCharacters(const QTextDocument &document)
{
    QString characters = richtext::documentCharacters(document);
    if (!characters.contains(QChar::ObjectReplacementCharacter))
        return characters;
    // Document positions are indices into its characters: one per character, one per paragraph
    // end. A U+FFFC stands for an object only where its format is an object's; anywhere else it is
    // a character of the text.
    QString result;
    result.reserve(characters.size());
    // The first index not yet dealt with: what lies before it has been appended to `result` or
    // dropped as an object.
    qsizetype copied = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().objectType() == QTextFormat::NoObject)
                continue;
            // Fragment positions count from the start of the document, not of the block, so they
            // index `characters` directly; the bound keeps at() within the string.
            const qsizetype end = std::min<qsizetype>(fragment.position() + fragment.length(), characters.size());
            for (qsizetype position = fragment.position(); position < end; ++position) {
                if (characters.at(position) != QChar::ObjectReplacementCharacter)
                    continue;
                result.append(QStringView(characters).mid(copied, position - copied));
                copied = position + 1;
            }
        }
    }
    result.append(QStringView(characters).mid(copied));
    return result;
}

// The plain text is read even when rich text was found, since both are part of the result. `rich`
// and `richFormat` are set together or not at all: a format that throws leaves both empty for the
// next one.
ClipboardTextDocument ClipboardTextDocument::read(const ClipboardItem &item,
                                                  const ClipboardDatabaseConfiguration &configuration,
                                                  std::stop_token stop)
{
    std::optional<richtext::DisplayDocument> rich;
    std::optional<DocumentType> richFormat;
    for (DocumentType type : richTextReadingOrder()) {
        const ClipboardRepresentation *representation = firstRepresentation(item, richtext::typeIdentifier(type));
        if (!representation)
            continue;
        try {
            rich = readRich(resolvedData(*representation, configuration, stop), type, stop);
        } catch (const OperationCancelled &) {
            // Handlers are tried in order, so these rethrows have to stand before the
            // std::exception handler, which would treat the error as an unreadable format and
            // carry on.
            throw;
        } catch (const std::logic_error &) {
            throw; // blocking work on the GUI thread is a programming error, not a bad payload
        } catch (const std::exception &) {
            continue;
        }
        richFormat = type;
        break;
    }

    std::optional<QString> plainText;
    for (const PlainTextSource &source : plainTextSources()) {
        const ClipboardRepresentation *representation = firstRepresentation(item, source.typeIdentifier);
        if (!representation)
            continue;
        try {
            plainText = source.decode(resolvedData(*representation, configuration, stop));
        } catch (const OperationCancelled &) {
            throw;
        } catch (const std::logic_error &) {
            throw;
        } catch (const std::exception &) {
            continue;
        }
        // Decoding can fail without an exception by giving nothing, and then the next identifier
        // is tried as well.
        if (plainText)
            break;
    }

    // Rich text is shown directly, so nothing is set aside. An item used as plain text, or one
    // without readable rich text, goes on to the plain branch; if that has no text either, the
    // read fails, even when rich text was found for an item used as plain text.
    if (!item.usesPlainText() && rich)
        return ClipboardTextDocument{item, sharedDocument(std::move(*rich)), richFormat, plainText, std::nullopt};
    if (plainText) {
        std::optional<SharedRichTextDocument> retained;
        if (rich)
            retained = sharedDocument(std::move(*rich));
        return ClipboardTextDocument{item, SharedRichTextDocument(plainDocument(*plainText)), richFormat, plainText,
                                     std::move(retained)};
    }
    throw FileError(FileErrorCode::fileReadCorruptFile, QStringLiteral("no readable text"));
}

// With no rich format set, makeItem treats the document as plain: unchanged text gives back this
// item, changed text a new one.
ClipboardTextDocument ClipboardTextDocument::fromText(const QString &text)
{
    return ClipboardTextDocument{ClipboardItem::fromText(text), SharedRichTextDocument(plainDocument(text)),
                                 std::nullopt, std::nullopt, std::nullopt};
}

QList<ClipboardTextDocument> ClipboardTextDocument::documents(const QList<ClipboardItem> &items,
                                                              const ClipboardDatabaseConfiguration &configuration,
                                                              std::stop_token stop)
{
    if (!isTextContent(items))
        throw FileError(FileErrorCode::fileReadUnsupportedScheme);
    QList<ClipboardTextDocument> result;
    result.reserve(items.size());
    for (const ClipboardItem &item : items) {
        checkCancellation(stop);
        result.append(read(item, configuration, stop));
    }
    return result;
}

// The same condition under which read() put the rich text into `text`, so the two must change
// together.
bool ClipboardTextDocument::isRichText() const
{
    return richFormat.has_value() && !original.usesPlainText();
}

// Two questions are settled separately: whether the characters differ from the shown text, and
// whether the rich text differs from the rich text as read. The first decides about the plain
// text, the second whether the rich representation is written again. `usesPlainText` is the wanted
// mode and may differ from the original's.
ClipboardItem ClipboardTextDocument::makeItem(const QTextDocument &edited, bool usesPlainText,
                                              const QTextDocument *retainedRichTextEdit, std::stop_token stop) const
{
    checkCancellation(stop);
    bool charactersUnchanged = false;
    text.read([&](const QTextDocument &current) { charactersUnchanged = sameCharacters(edited, current); });
    // A document that holds only the beginning of a large text is shown, never written back: the
    // item would lose the rest. Its unchanged characters stand for the whole text.
    const auto editedPlainText = [&] {
        if (text.isComplete())
            return plainCharacters(edited);
        if (!charactersUnchanged)
            throw FileError(FileErrorCode::fileWriteUnknown, QStringLiteral("text too long to edit"));
        return QString(text.plainText()).remove(QChar::ObjectReplacementCharacter);
    };

    if (!richFormat) {
        // Returning the original also keeps its other representations and the encoding its text
        // was stored in; new text gives an item with UTF-8 plain text alone.
        if (charactersUnchanged)
            return original;
        return ClipboardItem::fromText(plainCharacters(edited));
    }

    // B, the baseline, is the rich text as read; S is the rich text to keep.
    const SharedRichTextDocument &baseline = retainedRichText ? *retainedRichText : text;
    // In plain mode `edited` holds no formatting, so the rich side comes from the editor's
    // retained document. Null there means that no rich edit was handed in, which counts as
    // unchanged.
    const QTextDocument *source = usesPlainText ? retainedRichTextEdit : &edited;
    bool sourceIsBaseline = source == nullptr;
    if (source)
        baseline.read(
            [&](const QTextDocument &document) { sourceIsBaseline = richtext::sameContent(*source, document); });

    ClipboardItem richItem = original;
    if (!sourceIsBaseline) {
        if (!baseline.isComplete())
            throw FileError(FileErrorCode::fileWriteUnknown, QStringLiteral("text too long to edit"));
        // The new item holds the rewritten format and its plain text. Other formats of the
        // original are left behind, since they would still carry the old content: after an edit of
        // an item with RTF and HTML, the HTML is gone.
        richItem = ClipboardTextEditing::richTextItem(*source, *richFormat);
    }

    if (usesPlainText) {
        // All three must hold. If just the mode was switched to plain, the representations are
        // kept but the item is rebuilt with the new flag.
        if (original.usesPlainText() && charactersUnchanged && sourceIsBaseline)
            return original;
        return ClipboardTextEditing::plainTextItem(editedPlainText(), richItem.representations(), true);
    }
    // Rich before and rich now: this is the original when nothing changed, else the rewritten
    // item.
    if (!original.usesPlainText())
        return richItem;
    // Switched from plain back to rich: the rich representations come back into use, and the plain
    // text is replaced by the characters of the edited document so that both say the same.
    return ClipboardTextEditing::plainTextItem(editedPlainText(), richItem.representations(), false);
}

namespace ClipboardTextEditing {

ClipboardItem richTextItem(const QTextDocument &text, richtext::DocumentType type)
{
    const DocumentType format = richtext::hasAttachments(text) ? DocumentType::rtfd : type;
    const QByteArray bytes = richtext::writeDocument(text, format);
    // The identifier is taken from `format`, not `type`, so that it matches the bytes: text asked
    // for as RTF but holding an image is both written and labelled as RTFD.
    return ClipboardItem({ClipboardRepresentation(richtext::typeIdentifier(format), bytes),
                          ClipboardRepresentation(kPlainTextType, plainCharacters(text).toUtf8())},
                         false);
}

// The order of the representations is kept: RTF, plain, HTML becomes RTF, new plain, HTML, while
// RTF alone becomes RTF, new plain.
ClipboardItem plainTextItem(const QString &text, const QList<ClipboardRepresentation> &representations,
                            bool usesPlainText)
{
    const ClipboardRepresentation plain(kPlainTextType, text.toUtf8());
    QList<ClipboardRepresentation> result;
    result.reserve(representations.size() + 1);
    bool replaced = false;
    for (const ClipboardRepresentation &representation : representations) {
        if (representation.typeIdentifier == kPlainTextType) {
            result.append(plain);
            replaced = true;
        } else {
            result.append(representation);
        }
    }
    if (!replaced)
        result.append(plain);
    return ClipboardItem(result, usesPlainText);
}

} // namespace ClipboardTextEditing

} // namespace lumetra
