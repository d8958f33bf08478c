/*
 * Builds the sample entry and snippet and hands them to the history. seedWelcomeContent asks on
 * the pool whether the content is needed, builds it in the coroutine itself, then returns to the
 * pool for the insert. The entry's text is translated first and then styled in a text document,
 * where its headings are found by searching for their words. The result is stored both as RTF and
 * as plain text.
 */
#include "app/shell/WelcomeContent.h"

#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/KeyboardShortcut.h"
#include "core/history/ClipboardHistory.h"
#include "platform/richtext/RichText.h"
#include "platform/support/Errors.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <optional>

namespace lumetra {

namespace {

// translate() returns the key itself when no translation is found, so the English text doubles as
// the fallback.
QString localized(const char *key)
{
    return QCoreApplication::translate("Localizable", key);
}

constexpr double bodyPointSize = 16;
constexpr double titlePointSize = 23;

QTextCharFormat systemFontFormat(double pointSize, bool bold)
{
    QTextCharFormat format;
    format.setFontFamilies(QStringList{QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
    format.setFontPointSize(pointSize);
    if (bold)
        format.setFontWeight(QFont::Bold);
    return format;
}

// Our own identifier (the desktop file name); nothing when none is set.
std::optional<QString> ownBundleID()
{
    const QString name = QGuiApplication::desktopFileName();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

// What one offer of the welcome content stores. Built outside the coroutine, whose frame GCC 12
// mishandles for braced temporaries.
struct WelcomeItems {
    // One inner list for each history entry, holding that entry's items; the welcome content has
    // one entry with one item.
    QList<QList<ClipboardItem>> entries;
    QString snippetName;
    QList<ClipboardItem> snippetItems;
    std::optional<QString> bundleID;
};

WelcomeItems welcomeContent();

} // namespace

ClipboardItem makeWelcomeRichTextItem(const QString &text, const QStringList &headings)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    const QTextCharFormat body = systemFontFormat(bodyPointSize, false);
    cursor.setBlockCharFormat(body);
    // Each "\n" becomes a paragraph break, which takes one position like the character it
    // replaces, so positions in the document are positions in the text.
    cursor.insertText(text, body);
    for (qsizetype index = 0; index < headings.size(); ++index) {
        const QString &heading = headings[index];
        // An empty heading is ruled out first because indexOf would find it at position 0. A
        // heading that is not in the text gives -1 as well and is skipped.
        const qsizetype at = heading.isEmpty() ? -1 : text.indexOf(heading);
        if (at < 0)
            continue;
        cursor.setPosition(int(at));
        // Keeping the anchor selects the heading's characters. In the English text the first
        // heading starts at 0 and is 27 characters long, so positions 0 to 27 are selected and get
        // the title size; later headings get the body size in bold.
        cursor.setPosition(int(at + heading.size()), QTextCursor::KeepAnchor);
        cursor.setCharFormat(systemFontFormat(index == 0 ? titlePointSize : bodyPointSize, true));
    }
    const QByteArray rtf = richtext::writeDocument(document, richtext::DocumentType::rtf);
    if (rtf.isEmpty())
        throw FileError(FileErrorCode::coderInvalidValue);
    return ClipboardItem(
        {ClipboardRepresentation(kRtfType, rtf), ClipboardRepresentation(kPlainTextType, text.toUtf8())}, false);
}

ClipboardItem makeWelcomeHistoryItem()
{
    // Keys are shown in the desktop's notation, as everywhere else in the interface.
    const QString paste = KeyboardShortcut{QStringLiteral("V"), KeyboardShortcut::control}.displayText();
    // The shortcut is filled in after translation, so a translation must keep %1 and may move it
    // within the sentence.
    const QString welcome =
        localized("Copy freely. Find it later.\n\n"
                  "Lumetra saves the text, links, images, and files you copy so you can find them later.\n\n"
                  "Try your clipboard\n"
                  "Select an item and press Return to copy it back.\n"
                  "Switch to your app and press %1 to paste.\n\n"
                  "Open anytime\n"
                  "Click the Lumetra tray icon or use your global shortcut.\n"
                  "Find or change your shortcut in Settings → Shortcuts.")
            .arg(paste);
    // The headings are translated apart from the text, so each translation must appear in the
    // translated text word for word; otherwise that heading keeps the body style. Their order
    // matters too: the first one gets the title size.
    return makeWelcomeRichTextItem(welcome, {localized("Copy freely. Find it later."), localized("Try your clipboard"),
                                             localized("Open anytime")});
}

const QString &welcomeSnippetName()
{
    static const QString name = localized("My email signature");
    return name;
}

const QString &welcomeSnippetText()
{
    static const QString signature = localized("Best,\n[Your name]\n[Your role] · [Company]\n[Website]");
    return signature;
}

namespace {

WelcomeItems welcomeContent()
{
    WelcomeItems content;
    content.entries.append(QList<ClipboardItem>{makeWelcomeHistoryItem()});
    content.snippetName = welcomeSnippetName();
    content.snippetItems.append(ClipboardItem::fromText(welcomeSnippetText()));
    content.bundleID = ownBundleID();
    return content;
}

} // namespace

QCoro::Task<> seedWelcomeContent(std::shared_ptr<ClipboardHistory> history, WorkerPool &pool, CancellationToken token)
{
    // The calls are named, not temporaries inside the co_await: GCC 12 destroys such temporaries twice.
    const auto ask = [history] { return history->needsWelcomeContent(); };
    // The lambda holds its own share of the history, which keeps it alive while the pool works.
    const bool needed = co_await runBlocking(pool, token, ask);
    if (!needed)
        co_return;
    // A cancellation that came during the question stops here, before any content is built or
    // written.
    if (token.isCancelled())
        throw OperationCancelled();
    // The content is built while this lambda is created, before the pool is involved, so the fonts
    // and the text document are not touched by a worker. The worker receives finished values, and
    // the stop token is passed on to the history's insert.
    const auto insert = [history, content = welcomeContent()](std::stop_token stop) {
        history->insertWelcomeContent(content.entries, content.snippetName, content.snippetItems, content.bundleID,
                                      stop);
    };
    co_await runBlocking(pool, token, insert);
}

} // namespace lumetra
