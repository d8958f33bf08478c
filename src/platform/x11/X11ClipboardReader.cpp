/*
 * Copies the clipboard selection into a snapshot by asking its owner for one target after another.
 * `read` gets the target list, sorts it by role, settles the markers and the source application,
 * and fetches content only if the filter accepts the markers. The requests go through `convert`,
 * which waits for the answer on a private window. They share that window and one property, so they
 * must run one at a time. One deadline covers the whole read, and the content fetches draw on a
 * common byte budget.
 */
#include "platform/x11/X11ClipboardReader.h"

#include "platform/support/LogCategories.h"
#include "platform/x11/X11ClipboardFormats.h"
#include "platform/x11/X11SourceApplication.h"

#include <QSet>

namespace lumetra {

namespace {
// At 4 bytes an atom this allows 65536 targets; a longer list counts as a failed read of the
// targets.
constexpr qint64 maxTargetsBytes = 256 * 1024;
constexpr qint64 maxHintBytes = 256;
} // namespace

X11ClipboardReader::X11ClipboardReader(std::shared_ptr<DesktopEntries> entries)
    : m_entries(entries ? std::move(entries) : std::make_shared<DesktopEntries>())
{
    if (!m_connection.isValid())
        return;
    m_clipboard = m_connection.atom("CLIPBOARD");
    m_property = m_connection.atom("LUMETRA_SELECTION");
    m_incr = m_connection.atom("INCR");
    // The pieces of an INCR transfer are announced only by property changes, so the window has to
    // select those events.
    m_window = m_connection.createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
    m_source = std::make_unique<X11SourceApplication>(m_connection, *m_entries);
}

X11ClipboardReader::~X11ClipboardReader() = default;

void X11ClipboardReader::replaceWindow()
{
    // A late answer or an unfinished INCR transfer then goes to a window that no longer exists,
    // and cannot be mistaken for the answer to a later conversion.
    m_connection.destroyWindow(m_window);
    m_window = m_connection.createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
}

// Converts one target and returns its bytes, whether they come whole or in pieces; `cap` bounds
// their sum. Without a result `failure` holds the reason, and it is reset at the start, so it
// always describes the latest call.
std::optional<X11ClipboardReader::Conversion> X11ClipboardReader::convert(xcb_atom_t target, qint64 cap,
                                                                          const X11ReadLimits &limits,
                                                                          X11Clock::time_point changeDeadline,
                                                                          Failure *failure)
{
    *failure = Failure::none;
    xcb_connection_t *c = m_connection.get();
    // Removes a value left from an earlier conversion, so that it cannot be read as this answer.
    xcb_delete_property(c, m_window, m_property);
    xcb_convert_selection(c, m_window, m_clipboard, target, m_property, XCB_CURRENT_TIME);
    // xcb queues requests; the owner has to receive this one before the wait for its answer
    // begins.
    xcb_flush(c);

    const auto start = x11Now();
    const auto targetDeadline = std::min(start + limits.targetTimeout, changeDeadline);
    // The nearest of three limits applies. With an answer timeout of 1 s and a target timeout of 5
    // s, a wait begun 4.5 s after the start lasts at most 0.5 s.
    const auto answerDeadline = [&] { return std::min(x11Now() + limits.answerTimeout, targetDeadline); };

    auto deadline = answerDeadline();
    std::optional<X11Property> first;
    for (;;) {
        std::unique_ptr<xcb_generic_event_t, XcbFree> event(m_connection.waitForEvent(deadline));
        if (!event) {
            *failure = Failure::timedOut;
            replaceWindow();
            return std::nullopt;
        }
        // The top bit marks an event sent by another client, as a selection owner's answer is, so
        // it is masked off. The property change from the owner's write of the answer is passed
        // over here too.
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            continue;
        const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event.get());
        // The deadline was set before the loop, so unrelated events do not prolong the wait.
        if (notify->requestor != m_window || notify->target != target || notify->selection != m_clipboard)
            continue;
        if (notify->property == XCB_ATOM_NONE) {
            *failure = Failure::refused;
            return std::nullopt;
        }
        first = m_connection.readProperty(m_window, m_property, true, cap);
        break;
    }
    if (!first) {
        *failure = Failure::refused;
        return std::nullopt;
    }
    if (first->overCap) {
        *failure = Failure::overCap;
        return std::nullopt;
    }
    if (first->type != m_incr)
        return Conversion{m_connection.atomName(first->type), first->format, first->data};

    // INCR: deleting the property (done by the read above) asks for the first piece; each piece
    // arrives as a new value of the property, and an empty piece ends the transfer.
    Conversion result;
    for (;;) {
        // Set anew on each pass, so a slow owner that keeps sending may continue until the target
        // deadline.
        deadline = answerDeadline();
        std::unique_ptr<xcb_generic_event_t, XcbFree> event(m_connection.waitForEvent(deadline));
        if (!event) {
            *failure = Failure::timedOut;
            replaceWindow();
            return std::nullopt;
        }
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            continue;
        const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event.get());
        // Our own deleting reads also raise property events, with the deleted state; only a new
        // value is a piece.
        if (notify->window != m_window || notify->atom != m_property || notify->state != XCB_PROPERTY_NEW_VALUE)
            continue;
        // The room shrinks with what has arrived: with a cap of 1000 bytes and 700 received, the
        // next piece may have 300.
        const auto piece = m_connection.readProperty(m_window, m_property, true, cap - result.data.size());
        if (!piece) {
            *failure = Failure::refused;
            // The transfer is abandoned midway and the owner may still write pieces, so the window
            // has to go.
            replaceWindow();
            return std::nullopt;
        }
        if (piece->overCap) {
            *failure = Failure::overCap;
            replaceWindow();
            return std::nullopt;
        }
        if (piece->data.isEmpty())
            return result;
        // The first answer had the type INCR, so the type and format of the data come from the
        // first piece. A transfer without data leaves the type empty.
        if (result.type.isEmpty()) {
            result.type = m_connection.atomName(piece->type);
            result.format = piece->format;
        }
        result.data += piece->data;
    }
}

X11Snapshot X11ClipboardReader::read(const X11ReadLimits &limits, const ContentFilter &filter,
                                     xcb_window_t fallbackWindow)
{
    // Held for the whole read, because conversions share the window and the property; a second
    // caller waits until this read ends.
    QMutexLocker lock(&m_mutex);
    X11Snapshot snapshot;
    if (!m_connection.isValid())
        return snapshot;
    // Taken before the first request, so the target list and the hint use up the same time as the
    // content.
    const auto changeDeadline = x11Now() + limits.changeTimeout;
    const xcb_window_t owner = m_connection.selectionOwner(m_clipboard);
    if (owner == XCB_WINDOW_NONE)
        return snapshot;
    snapshot.hadOwner = true;

    Failure failure = Failure::none;
    const auto targetsAnswer = convert(m_connection.atom("TARGETS"), maxTargetsBytes, limits, changeDeadline, &failure);
    // Atoms come as 32-bit values, so another format cannot be a target list. The snapshot then
    // says that there was an owner, but not that content was read.
    if (!targetsAnswer || targetsAnswer->format != 32) {
        if (failure == Failure::timedOut)
            qCWarning(recordingLog) << "The clipboard owner did not answer in time.";
        return snapshot;
    }
    QList<xcb_atom_t> targetAtoms;
    // An incomplete atom at the end is ignored: 10 bytes give the atoms at offsets 0 and 4.
    // Duplicates are dropped so that a target is not converted twice.
    for (qsizetype i = 0; i + 4 <= targetsAnswer->data.size(); i += 4) {
        xcb_atom_t atom;
        memcpy(&atom, targetsAnswer->data.constData() + i, 4);
        if (atom != XCB_ATOM_NONE && !targetAtoms.contains(atom))
            targetAtoms.append(atom);
    }
    const QList<QByteArray> names = m_connection.atomNames(targetAtoms);

    struct Target {
        xcb_atom_t atom;
        QByteArray name;
        X11ClipboardFormats::TargetInfo info;
    };
    QList<Target> targets;
    QList<Target> textAliases;
    std::optional<Target> uriList;
    xcb_atom_t hintAtom = XCB_ATOM_NONE;
    for (qsizetype i = 0; i < targetAtoms.size(); ++i) {
        if (names[i].isEmpty())
            continue;
        Target target{targetAtoms[i], names[i], X11ClipboardFormats::classify(names[i])};
        // `continue` leaves the atom out of `targets`, `break` lets it be appended below. Thus
        // `targets` keeps the owner's order and holds just the text, URI list and content entries.
        switch (target.info.role) {
        case X11ClipboardFormats::Role::skip:
            continue;
        case X11ClipboardFormats::Role::marker:
            snapshot.markers.concealed |= target.info.marker.concealed;
            snapshot.markers.transient |= target.info.marker.transient;
            snapshot.markers.autoGenerated |= target.info.marker.autoGenerated;
            snapshot.markers.remote |= target.info.marker.remote;
            continue;
        case X11ClipboardFormats::Role::kdeHint:
            hintAtom = target.atom;
            continue;
        case X11ClipboardFormats::Role::text:
            textAliases.append(target);
            break;
        case X11ClipboardFormats::Role::uriList:
            uriList = target;
            break;
        case X11ClipboardFormats::Role::content:
            break;
        }
        targets.append(target);
    }
    // Read before the filter runs, so the filter sees the concealed marker. A transient copy ends
    // without content anyway, so the hint is not fetched for it.
    if (hintAtom != XCB_ATOM_NONE && !snapshot.markers.transient) {
        const auto hint = convert(hintAtom, maxHintBytes, limits, changeDeadline, &failure);
        if (hint && hint->data.trimmed() == "secret")
            snapshot.markers.concealed = true;
    }

    if (fallbackWindow == XCB_WINDOW_NONE)
        fallbackWindow = m_source->activeWindow();
    // Resolved before the filter, so a snapshot whose content is refused still names its source.
    snapshot.sourceDesktopId = m_source->resolve(owner, fallbackWindow);

    if (snapshot.markers.transient || (filter && !filter(snapshot.markers)))
        return snapshot;
    snapshot.contentRead = true;

    qint64 used = 0;
    // With limits of 50 MB per representation and 100 MB per change, 80 MB already used leaves a
    // cap of 20 MB. A cap below the representation limit therefore means that the change's budget
    // ran short, which picks the warning below.
    const auto capLeft = [&] { return std::min(limits.maxRepresentationBytes, limits.maxChangeBytes - used); };
    const auto fetch = [&](const Target &target) -> std::optional<Conversion> {
        const qint64 cap = capLeft();
        auto answer = convert(target.atom, cap, limits, changeDeadline, &failure);
        if (failure == Failure::overCap) {
            if (cap < limits.maxRepresentationBytes)
                qCWarning(recordingLog) << "A clipboard representation was dropped: the copy is over its size limit.";
            else
                qCWarning(recordingLog) << "A clipboard representation was dropped: it is over its size limit.";
        } else if (failure == Failure::timedOut) {
            qCWarning(recordingLog) << "A clipboard representation was dropped: the owner did not answer in time.";
        }
        // Text that later cannot be decoded counts too; a failed fetch does not.
        if (answer)
            used += answer->data.size();
        return answer;
    };

    // Several URIs become one item each; the selection's other representations are then left out.
    if (uriList) {
        // Fetched ahead of the loop, because the number of URIs decides between several items and
        // one.
        if (auto answer = fetch(*uriList)) {
            const QList<QByteArray> uris = X11ClipboardFormats::parseUriList(answer->data);
            if (uris.size() > 1) {
                for (const QByteArray &uri : uris) {
                    const bool isFile = uri.toLower().startsWith("file:");
                    snapshot.items.append(X11Item{{X11Representation{isFile ? kFileURLType : kURLType, uri}}});
                }
                return snapshot;
            }
            if (uris.size() == 1) {
                const bool isFile = uris[0].toLower().startsWith("file:");
                // `uriList` is a copy of the entry in `targets`, so the loop has to take the type
                // and the URI from it and not from its own `target`.
                uriList->info.typeIdentifier = isFile ? kFileURLType : kURLType;
                uriList->name = uris[0]; // carries the one URI to the loop below
            }
        }
    }

    X11Item item;
    bool textDone = false;
    for (const Target &target : std::as_const(targets)) {
        // Once time is up, what has been fetched so far is kept and returned.
        if (x11Now() >= changeDeadline)
            break;
        switch (target.info.role) {
        case X11ClipboardFormats::Role::text: {
            // The first alias in the owner's order handles the text for all of them and sets its
            // place in the item; later ones do nothing.
            if (textDone)
                break;
            textDone = true;
            QList<Target> ranked = textAliases;
            // Stable, so aliases of equal rank keep the owner's order. A refused or undecodable
            // alias gives way to the next.
            std::stable_sort(ranked.begin(), ranked.end(),
                             [](const Target &a, const Target &b) { return a.info.textRank < b.info.textRank; });
            for (const Target &alias : std::as_const(ranked)) {
                const auto answer = fetch(alias);
                if (!answer)
                    continue;
                // "TEXT" and an empty type name no encoding, so the name asked for decides: an
                // untyped answer to UTF8_STRING is decoded as UTF8_STRING.
                const QByteArray answeredType =
                    answer->type == "TEXT" || answer->type.isEmpty() ? alias.name : answer->type;
                if (auto text = X11ClipboardFormats::decodeText(answeredType, answer->data)) {
                    item.representations.append({target.info.typeIdentifier, *text});
                    break;
                }
            }
            break;
        }
        case X11ClipboardFormats::Role::uriList:
            if (uriList && !uriList->info.typeIdentifier.isEmpty())
                item.representations.append({uriList->info.typeIdentifier, uriList->name});
            break;
        case X11ClipboardFormats::Role::content: {
            if (auto answer = fetch(target)) {
                QByteArray data = std::move(answer->data);
                if (target.info.typeIdentifier == kHtmlType)
                    data = X11ClipboardFormats::normalizedHtml(data);
                item.representations.append({target.info.typeIdentifier, data});
            }
            break;
        }
        default:
            break;
        }
    }
    // The first representation of each type identifier wins.
    QSet<QString> seen;
    X11Item unique;
    for (const X11Representation &rep : std::as_const(item.representations))
        if (!seen.contains(rep.typeIdentifier)) {
            seen.insert(rep.typeIdentifier);
            unique.representations.append(rep);
        }
    // When nothing could be fetched, `items` stays empty while `contentRead` is true, which
    // differs from content the filter refused.
    if (!unique.representations.isEmpty())
        snapshot.items.append(unique);
    return snapshot;
}

} // namespace lumetra
