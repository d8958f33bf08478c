/*
 * Turns stored entries and their previews into text, files and link addresses that can be handed
 * out. The type of a preview picks the route: text is read from the preview or from parsed
 * documents, while files come from a stored copy, an address used in place, or bytes written
 * through the shared cache. Sharing and typing build on the same file preparation and then call
 * handOff on the result. The configuration and the cache are the only state. A stop request ends
 * most operations with an exception, but the linked-file walk returns what it has so far.
 */
#include "core/history/ClipboardOutputPreparation.h"

#include "core/model/ClipboardTypingContent.h"
#include "core/store/ClipboardPreparedFile.h"
#include "core/store/PayloadResolution.h"
#include "core/store/PreparedFileCache.h"
#include "platform/crypto/Crypto.h"
#include "platform/files/SecurityScopedAccess.h"
#include "platform/support/Errors.h"
#include "platform/support/WorkerThread.h"

#include <QTextDocument>

namespace lumetra {

namespace {

// Attachment characters never belong to handed-out text. Text that held attachments and nothing
// else visible gives nothing; text without any is given as it is, even if only white space.
std::optional<QString> cleanedRevealText(QString text)
{
    // The length before the removal tells whether there were attachments. An attachment character
    // followed by a line break shrinks from 2 to 1 and trims to empty, so nothing is returned; two
    // plain spaces stay at 2 and are returned.
    const qsizetype before = text.size();
    text.remove(QChar::ObjectReplacementCharacter);
    if (text.size() != before && text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

ClipboardOutputPreparation::ClipboardOutputPreparation(ClipboardDatabaseConfiguration configuration,
                                                       std::shared_ptr<PreparedFileCache> cache)
    : m_configuration(std::move(configuration)), m_cache(cache ? std::move(cache) : PreparedFileCache::shared())
{}

std::optional<QString> ClipboardOutputPreparation::revealText(const ClipboardItem &item,
                                                              const ClipboardItemPreview &preview,
                                                              std::stop_token stop) const
{
    checkCancellation(stop);
    if (const auto *plain = preview.get<ClipboardItemPreview::PlainText>())
        return plain->text;
    if (const auto *rich = preview.get<ClipboardRichTextPreview>())
        return cleanedRevealText(rich->attributedString.plainText());
    if (const auto *data = preview.get<ClipboardDataPreview>()) {
        // Of the data previews only HTML has readable text; other content types end here before
        // any document is built.
        if (data->contentType != ClipboardPreviewKind::html)
            return std::nullopt;
        const QList<ClipboardTextDocument> documents = ClipboardTextDocument::documents({item}, m_configuration, stop);
        if (documents.isEmpty())
            return std::nullopt;
        QString text;
        // The characters are copied out inside the callback, so the document is not used after
        // read returns.
        documents.first().text.read(
            [&](const QTextDocument &document) { text = richtext::documentCharacters(document); });
        return cleanedRevealText(text);
    }
    return std::nullopt;
}

QString ClipboardOutputPreparation::dataIdentifier(const PreviewFile &file)
{
    // The name is part of the identifier because the file is written under it: equal bytes named
    // a.png and b.png get two prepared files.
    return QStringLiteral("data:") + crypto::hex(crypto::sha256(file.data)) + QLatin1Char(':') + file.filename;
}

std::shared_ptr<ClipboardPreparedFile> ClipboardOutputPreparation::preparedFile(const ClipboardItemPreview &preview,
                                                                                std::stop_token stop) const
{
    checkCancellation(stop);
    if (const auto *file = preview.get<ClipboardFilePreview>()) {
        // With a reference the content goes through the configuration and the cache; without one
        // the preview's own address is all there is, so it is used as it stands.
        if (file->reference)
            return ClipboardPreparedFile::prepare(*file->reference, m_configuration, stop, nullptr, m_cache);
        return ClipboardPreparedFile::inPlace(file->url);
    }
    if (const auto *url = preview.get<ClipboardItemPreview::Url>())
        return ClipboardPreparedFile::inPlace(url->url);

    const PreviewFile *bytes = nullptr;
    if (const auto *rich = preview.get<ClipboardRichTextPreview>())
        bytes = &rich->fileItem;
    else if (const auto *data = preview.get<ClipboardDataPreview>())
        bytes = &data->fileItem;
    // Plain text reaches this point too, as it carries no file bytes.
    if (!bytes)
        throw FileError(FileErrorCode::fileReadUnsupportedScheme);

    // The writer below keeps its own copy of the bytes and name, so it does not depend on the
    // caller's preview.
    const PreviewFile file = *bytes;
    return m_cache->prepare(
        dataIdentifier(file), m_configuration,
        [file](const QString &folder) {
            return writePrivateFile(QUrl::fromLocalFile(folder), file.filename, file.data).toLocalFile();
        },
        stop);
}

QUrl ClipboardOutputPreparation::shareableFileURL(const ClipboardItemPreview &preview, std::stop_token stop) const
{
    std::shared_ptr<ClipboardPreparedFile> prepared;
    const auto *file = preview.get<ClipboardFilePreview>();
    // True for the user's own files: either there is no reference, or the reference names no
    // stored copy. Stored copies, links and byte content take the ordinary route below.
    if (file && (!file->reference || !file->reference->resourcePath)) {
        checkCancellation(stop);
        // The sharing service gets a copy, never the user's own file.
        std::optional<QUrl> location;
        if (file->reference)
            location = resolvedURL(*file->reference, m_configuration);
        // When the reference cannot be resolved to a location, the address in the preview is used
        // instead.
        prepared = ClipboardPreparedFile::prepareExternal(location.value_or(file->url), m_configuration, stop, m_cache);
    } else {
        prepared = preparedFile(preview, stop);
    }
    // Checked once more before the hand-off, so a request stopped during preparation hands nothing
    // out.
    checkCancellation(stop);
    return prepared->handOff();
}

QList<ClipboardTextDocument> ClipboardOutputPreparation::textDocuments(const ClipboardEntry &entry,
                                                                       std::stop_token stop) const
{
    return ClipboardTextDocument::documents(entry.items, m_configuration, stop);
}

std::optional<QString> ClipboardOutputPreparation::typingText(const ClipboardEntryDetails &details,
                                                              std::stop_token stop) const
{
    checkCancellation(stop);
    const std::optional<ClipboardTypingContent> content = typingContent(details);
    if (!content)
        return std::nullopt;
    QStringList parts;
    if (*content == ClipboardTypingContent::text) {
        for (const ClipboardTextDocument &document :
             ClipboardTextDocument::documents(details.items, m_configuration, stop)) {
            // The whole text, also of a document built only up to the display bound.
            parts.append(QString(document.text.plainText()).remove(QChar::ObjectReplacementCharacter));
        }
        // A document without text still takes its place: "a", "" and "b" give "a", an empty line
        // and "b".
        return parts.join(QLatin1Char('\n'));
    }
    // Every preview is checked before the first file is prepared, so a mixed entry is refused
    // without leaving handed-off copies behind.
    for (const ClipboardItemPreview &preview : details.preview.items) {
        if (!preview.get<ClipboardFilePreview>())
            return std::nullopt;
    }
    for (const ClipboardItemPreview &preview : details.preview.items) {
        // Handed off, a temporary copy stays on disk for the application the paths are typed into.
        const QUrl url = preparedFile(preview, stop)->handOff();
        parts.append(url.toLocalFile());
    }
    return parts.join(QLatin1Char('\n'));
}

ClipboardLinkedFileStatus ClipboardOutputPreparation::linkedFileStatus(const ClipboardEntry &entry,
                                                                       std::stop_token stop) const
{
    requireWorkerThread("linkedFileStatus");
    ClipboardLinkedFileStatus status;
    for (const ClipboardItem &item : entry.items) {
        for (const ClipboardRepresentation &representation : item.representations()) {
            // After a stop the result covers only the payloads visited, so a false
            // hasUnavailableFiles then says nothing about the rest.
            if (stop.stop_requested())
                return status;
            const ClipboardFileReference *reference = representation.file();
            if (!reference)
                continue;
            std::optional<QUrl> location;
            // Stored copies only affect the availability flag. A path without a scope, or one that
            // raises FileError, leaves the location empty and so counts as unavailable.
            if (reference->resourcePath) {
                if (reference->resourceScope) {
                    try {
                        location = m_configuration.resourceURL(*reference->resourcePath, *reference->resourceScope);
                    } catch (const FileError &) {
                    }
                }
            } else {
                if (reference->bookmarkData)
                    location = resolveBookmark(*reference->bookmarkData);
                // The original address is the fallback when there is no bookmark or it does not
                // resolve.
                if (!location)
                    location = reference->originalURL;
                // Added before the readability test, so that an unreadable linked file is still
                // listed.
                if (location)
                    status.urls.append(*location);
            }
            // The empty location is ruled out first, since the test after it dereferences it. The
            // flag is never set back, so one bad payload marks the entire entry.
            if (!location || !withSecurityScopedAccess(*location, [&] { return isReadableFile(*location); }))
                status.hasUnavailableFiles = true;
        }
    }
    return status;
}

QStringList digestHexPairs(const QByteArray &digest)
{
    QStringList pairs;
    pairs.reserve(digest.size());
    // The cast keeps bytes from 0x80 up positive where char is signed: 0xF0 gives "f0" rather than
    // being formatted from -16. The width of 2 with zero fill turns 0x0A into "0a", which keeps
    // the joined form two digits per byte.
    for (const char byte : digest)
        pairs.append(QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0')));
    return pairs;
}

} // namespace lumetra
