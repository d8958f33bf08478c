/*
 * Prepares the contents of an entry for sharing, offers them in a menu and runs the chosen action
 * on a worker pool. shareItems() turns previews into texts and URLs, and update() opens or closes
 * the menu to match what the binding holds. Hiding the menu clears the binding, but a chosen entry
 * carries its own copy of the sharing into perform(), which reports back through entryFailed and
 * entryFinished.
 */
#include "app/clipboard/ClipboardSharePicker.h"

#include "app/tasks/Job.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/InterfaceStrings.h"
#include "core/history/ClipboardHistory.h"
#include "core/history/ClipboardOutputPreparation.h"
#include "core/history/ClipboardProviding.h"
#include "core/model/Log.h"
#include "platform/desktop/DesktopHandoff.h"
#include "platform/support/Errors.h"
#include "platform/text/TypeIdentifiers.h"

#include <QMenu>
#include <QWidget>

namespace lumetra {

namespace {

// The value of one item preview that needs no file; nothing for files and data.
std::optional<ClipboardShareItem> inlineShareItem(const ClipboardItemPreview &preview)
{
    if (const auto *text = preview.get<ClipboardItemPreview::PlainText>())
        return ClipboardShareItem::text(text->text);
    if (const auto *url = preview.get<ClipboardItemPreview::Url>())
        return ClipboardShareItem::url(url->url);
    // Embedded objects leave a replacement character in the plain text, which would mean nothing
    // to the receiver, so it is removed.
    if (const auto *rich = preview.get<ClipboardRichTextPreview>())
        return ClipboardShareItem::text(
            QString(rich->attributedString.plainText()).remove(QChar::ObjectReplacementCharacter));
    return std::nullopt;
}

// What a copy puts on the clipboard: every item, and for a secure entry the concealed and transient
// markers on each (the clipboard adds KDE's hint).
QList<ClipboardWriteItem> writeItems(const ClipboardSharing &sharing)
{
    QList<ClipboardWriteItem> items;
    for (const ClipboardShareItem &item : sharing.items) {
        ClipboardWriteItem written = item.writeItem();
        if (sharing.isSecure) {
            written.representations.append({kConcealedType, QByteArray()});
            written.representations.append({kTransientType, QByteArray()});
        }
        items.append(written);
    }
    return items;
}

// The blocking work of an entry.
std::function<void(std::stop_token)> entryWork(ClipboardSharePicker::Entry entry, const ClipboardSharing &sharing,
                                               const ClipboardSharePicker::Services &services)
{
    using Entry = ClipboardSharePicker::Entry;
    // One pass sorts the items for all entries: texts and links go to texts, local files to files,
    // and both kinds of URL to urls. A text, a link and a file thus give a mail with a two-line
    // body and one file, while opening acts on two URLs.
    QStringList texts;
    QList<QUrl> urls;
    QList<QUrl> files;
    for (const ClipboardShareItem &item : sharing.items) {
        if (const QString *text = item.textValue())
            texts.append(*text);
        else if (item.isFile())
            files.append(*item.urlValue());
        else
            texts.append(item.urlValue()->toString());
        if (const QUrl *url = item.urlValue())
            urls.append(*url);
    }
    switch (entry) {
    case Entry::copy:
        // Each closure holds its service and its own copy of the values, not the picker, so it can
        // run on a worker after the picker is gone.
        return [clipboard = services.clipboard, items = writeItems(sharing)](std::stop_token stop) {
            clipboard->write(items, stop);
        };
    case Entry::email:
        return [desktop = services.desktop, body = texts.join(QLatin1Char('\n')), files](std::stop_token stop) {
            desktop->composeMail(body, files, stop);
        };
    case Entry::open:
        return [desktop = services.desktop, urls](std::stop_token stop) {
            for (const QUrl &url : urls)
                desktop->open(url, stop);
        };
    case Entry::showInFileManager:
        return [desktop = services.desktop, files](std::stop_token stop) { desktop->showInFileManager(files, stop); };
    }
    return {};
}

QString failureSentence(ClipboardSharePicker::Entry entry, const std::exception &error)
{
    // A handoff error describes its own cause, so it goes before the general sentences, whichever
    // entry was chosen.
    if (const auto *handoff = dynamic_cast<const DesktopHandoffError *>(&error))
        return handoff->description();
    if (entry == ClipboardSharePicker::Entry::copy)
        return strings::text("This clip couldn\u2019t be copied. Its source data may no longer be available.");
    return strings::text("This item couldn\u2019t be shared.");
}

} // namespace

// The details and the history are taken by value because the coroutine may suspend and outlast its
// caller's variables. The pool is a reference and must outlive the task.
QCoro::Task<QList<ClipboardShareItem>> ClipboardSharePicker::shareItems(ClipboardEntryDetails details,
                                                                        std::shared_ptr<ClipboardHistory> history,
                                                                        WorkerPool &pool, CancellationToken token)
{
    const ClipboardOutputPreparation preparation(history->configuration());
    QList<ClipboardShareItem> items;
    for (const ClipboardItemPreview &preview : std::as_const(details.preview.items)) {
        // Checked for each preview, since inline items are gathered without an await that could
        // notice the cancellation.
        if (token.isCancelled())
            throw OperationCancelled();
        // One unavailable preview fails the whole share; the items gathered so far are dropped
        // rather than offered as an incomplete set.
        if (preview.isUnavailable())
            throw FileError(FileErrorCode::fileReadUnsupportedScheme);
        const std::optional<ClipboardShareItem> item = inlineShareItem(preview);
        if (item) {
            items.append(*item);
            continue;
        }
        // A file or the bytes of data: a copy handed off, so it outlives the share.
        const auto handOff = [preparation, preview](std::stop_token stop) {
            return preparation.shareableFileURL(preview, stop);
        };
        // Files are handed off one after another, which keeps the items in the order of the
        // previews.
        const QUrl url = co_await runBlocking(pool, token, handOff);
        items.append(ClipboardShareItem::url(url));
    }
    co_return items;
}

QList<ClipboardSharePicker::Entry> ClipboardSharePicker::entries(const QList<ClipboardShareItem> &items)
{
    QList<Entry> result = {Entry::copy, Entry::email};
    // A file is a URL as well, so it brings both Open and Show in File Manager. A link brings only
    // Open, and plain texts leave just Copy and Email.
    const bool opens = std::any_of(items.cbegin(), items.cend(), [](const auto &item) { return item.urlValue(); });
    const bool hasFiles = std::any_of(items.cbegin(), items.cend(), [](const auto &item) { return item.isFile(); });
    if (opens)
        result.append(Entry::open);
    if (hasFiles)
        result.append(Entry::showInFileManager);
    return result;
}

QString ClipboardSharePicker::title(Entry entry)
{
    switch (entry) {
    case Entry::copy:
        return strings::text("Copy");
    case Entry::email:
        return strings::text("Email\u2026");
    case Entry::open:
        return strings::text("Open");
    case Entry::showInFileManager:
        return strings::text("Show in File Manager");
    }
    return {};
}

ClipboardSharePicker::ClipboardSharePicker(QWidget *host, Binding binding, Services services, WorkerPools &pools,
                                           const CancellationToken &lifetime, QObject *parent)
    : QObject(parent), m_host(host), m_binding(std::move(binding)), m_services(std::move(services)), m_pools(pools),
      m_lifetime(lifetime)
{}

ClipboardSharePicker::~ClipboardSharePicker()
{
    // The menu is a child of the host, not of the picker, so it would otherwise stay open after
    // the picker is gone.
    close();
}

void ClipboardSharePicker::update()
{
    const std::optional<ClipboardSharing> sharing = m_binding.get();
    if (!sharing) {
        close();
        return;
    }
    // A menu that is already open is kept, and its actions go on using the sharing they were built
    // with. With a hidden host the binding stays set, so a later update() can still open the menu.
    if (m_menu || !m_host->isVisible())
        return;
    open(*sharing);
}

void ClipboardSharePicker::open(const ClipboardSharing &sharing)
{
    auto *menu = new QMenu(m_host);
    for (const Entry entry : entries(sharing.items)) {
        QAction *action = menu->addAction(title(entry));
        // The work starts on the next turn, once the menu has gone.
        connect(action, &QAction::triggered, this, [this, entry, sharing] {
            // The sharing was captured by value because the binding is already cleared when the
            // action triggers.
            startJob(m_lifetime.token(), &ClipboardSharePicker::perform, this, entry, sharing);
        });
    }
    connect(menu, &QMenu::aboutToHide, this, &ClipboardSharePicker::menuHidden);
    // Stored before the popup, so that an update() or a hiding during it finds this menu.
    m_menu = menu;
    menu->popup(m_host->mapToGlobal(m_anchor));
}

void ClipboardSharePicker::close()
{
    QMenu *const menu = m_menu;
    // Cleared before the menu closes, so a nested call to close() finds nothing left to do.
    m_menu = nullptr;
    if (!menu)
        return;
    // Closed from here: the menu no longer reports its hiding.
    disconnect(menu, &QMenu::aboutToHide, this, &ClipboardSharePicker::menuHidden);
    menu->close();
    menu->deleteLater();
}

void ClipboardSharePicker::menuHidden()
{
    QMenu *const menu = m_menu;
    m_menu = nullptr;
    // A chosen entry is triggered after the menu hid; its action still needs the menu then.
    if (menu)
        menu->deleteLater();
    // Comes last: if clearing the binding leads back to update(), the menu is already forgotten
    // and close() returns at once.
    m_binding.set(std::nullopt);
}

QCoro::Task<> ClipboardSharePicker::perform(Entry entry, ClipboardSharing sharing, CancellationToken token)
{
    // The picker may be destroyed while the work runs. Members are therefore read before the
    // await, and afterwards only once this pointer is found to be still set.
    const QPointer<ClipboardSharePicker> self(this);
    const std::function<void(std::stop_token)> work = entryWork(entry, sharing, m_services);
    // Copies run in the data pool and desktop handoffs in the waits pool, so a slow handoff does
    // not hold up a data worker.
    WorkerPool &pool = entry == Entry::copy ? m_pools.data : m_pools.waits;
    std::optional<QString> failure;
    try {
        // A cancelled share leaves failure empty and logs nothing, yet entryFinished still
        // follows. Another standard exception is logged and gives both signals, entryFailed first.
        co_await runBlocking(pool, token, work);
    } catch (const OperationCancelled &) {
    } catch (const std::exception &error) {
        logMessage(LogLevel::error, QStringLiteral("Could not share clipboard item: ") + errorDescription(error));
        failure = failureSentence(entry, error);
    }
    if (!self)
        co_return;
    if (failure)
        Q_EMIT entryFailed(*failure);
    Q_EMIT entryFinished(entry);
}

} // namespace lumetra
