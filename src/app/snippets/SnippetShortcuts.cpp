#include "app/snippets/SnippetShortcuts.h"

#include "app/access/SnippetLibrary.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/GlobalShortcutNames.h"
#include "app/ui/InterfaceStrings.h"
#include "core/history/ClipboardHistory.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/support/Errors.h"
#include "platform/support/LogCategories.h"

#include <QCoreApplication>
#include <coroutine>
#include <deque>

namespace lumetra {

namespace {

using strings::text;

QString takenMessage(const QString &holder)
{
    return text("This shortcut is assigned to “%1”. Choose another combination.").arg(holder);
}

QString loadErrorMessage()
{
    // Made once, on first use, and kept.
    static const QString message = text("Snippet shortcuts couldn’t be loaded. Try again.");
    return message;
}

HotKeyCombination combinationOf(const SnippetShortcut &shortcut)
{
    return HotKeyCombination::make(shortcut.keyCode, shortcut.modifiers);
}

} // namespace

// The key events of one listener's combination, in the order they came, until the stream ends:
// when its registration is dropped (the combination is let go at once) or the registry goes.
class SnippetShortcuts::KeyEvents {
public:
    explicit KeyEvents(std::unique_ptr<HotKeyStream> stream) : m_stream(std::move(stream))
    {
        QObject::connect(m_stream.get(), &HotKeyStream::keyEvent, m_stream.get(), [this](const HotKeyEvent &event) {
            m_events.push_back(event);
            wake();
        });
    }

    const std::unique_ptr<HotKeyStream> &stream() const { return m_stream; }

    // Lets go of the combination; a waiting listener learns that its stream ended.
    void end()
    {
        m_stream.reset();
        m_events.clear();
        wake();
    }

    // The next event; none once the stream ended.
    auto next()
    {
        struct Awaiter {
            KeyEvents *events;
            bool await_ready() const { return !events->m_stream || !events->m_events.empty(); }
            void await_suspend(std::coroutine_handle<> waiting) { events->m_waiting = waiting; }
            std::optional<HotKeyEvent> await_resume() const
            {
                if (!events->m_stream || events->m_events.empty())
                    return std::nullopt;
                HotKeyEvent event = events->m_events.front();
                events->m_events.pop_front();
                return event;
            }
        };
        return Awaiter{this};
    }

private:
    void wake()
    {
        if (const std::coroutine_handle<> waiting = std::exchange(m_waiting, {}))
            waiting.resume();
    }

    std::unique_ptr<HotKeyStream> m_stream;
    std::deque<HotKeyEvent> m_events;
    std::coroutine_handle<> m_waiting;
};

// One running listener: the shortcut it was started for, its task, and its key events (which hold
// the combination).
struct SnippetShortcuts::Registration {
    SnippetShortcut binding;
    Job<void> listener;
    std::shared_ptr<KeyEvents> events;
    HotKeyCombination combination;
};

QList<SnippetShortcuts::AppShortcut> SnippetShortcuts::appShortcuts()
{
    return {
        {GlobalShortcutNames::toggleClipboard(), text("Show or hide clipboard")},
        {GlobalShortcutNames::typeClipboard(), text("Type current clipboard")},
    };
}

QString SnippetShortcuts::actionTitle(SnippetShortcut::Action action)
{
    switch (action) {
    case SnippetShortcut::Action::copy:
        return text("Copy to Clipboard");
    case SnippetShortcut::Action::typeText:
        break;
    }
    return text("Type Text");
}

SnippetShortcuts::SnippetShortcuts(SnippetLibrary *library, std::shared_ptr<ClipboardHistory> history,
                                   GlobalHotKeyRegistry *hotKeys, WorkerPool *pool, QObject *parent)
    : QObject(parent), m_library(library), m_history(std::move(history)), m_hotKeys(hotKeys), m_pool(pool)
{
    // While an operation error is set it is the error line, whatever the library says.
    connect(m_library, &SnippetLibrary::errorChanged, this, [this] {
        if (!m_operationError)
            Q_EMIT errorMessageChanged();
    });
    if (m_hotKeys)
        connect(m_hotKeys, &GlobalHotKeyRegistry::combinationTakenChanged, this,
                &SnippetShortcuts::updateTakenSnippets);
}

SnippetShortcuts::~SnippetShortcuts()
{
    // The streams go with their registrations; the listeners end without calling anybody.
    m_lifetime.cancel();
    const auto registrations = std::exchange(m_registrations, {});
    for (const std::shared_ptr<Registration> &registration : registrations)
        registration->events->end();
}

QList<SnippetRecord> SnippetShortcuts::snippetsWithShortcuts() const
{
    QList<SnippetRecord> result;
    for (const SnippetRecord &snippet : m_library->snippets()) {
        if (snippet.shortcut)
            result.append(snippet);
    }
    return result;
}

QHash<QUuid, SnippetShortcut> SnippetShortcuts::registrations() const
{
    QHash<QUuid, SnippetShortcut> result;
    for (auto it = m_registrations.constBegin(); it != m_registrations.constEnd(); ++it)
        result.insert(it.key(), (*it)->binding);
    return result;
}

void SnippetShortcuts::sync()
{
    if (!m_isStarted || !m_hotKeys)
        return;
    QHash<QUuid, SnippetShortcut> wanted;
    QHash<QUuid, SnippetShortcut> refused;
    for (const SnippetRecord &snippet : snippetsWithShortcuts()) {
        // The recorder's rule holds for what the database gives back too (an edited or older
        // database): a combination that would take a key from every application is never held.
        if (combinationOf(*snippet.shortcut).isAllowedGlobalShortcut()) {
            wanted.insert(snippet.id(), *snippet.shortcut);
            continue;
        }
        refused.insert(snippet.id(), *snippet.shortcut);
        if (const auto logged = m_refused.constFind(snippet.id());
            logged == m_refused.constEnd() || *logged != *snippet.shortcut)
            qCWarning(appLog(), "A snippet's stored shortcut is not a valid key combination; it is not registered.");
    }
    m_refused = std::move(refused);
    // Every grab change of this pass reaches the window system as one request.
    const std::unique_ptr<HotKeyBatch> batch = m_hotKeys->batch();
    // Stale registrations first, so that a combination that moved from one snippet to another is
    // free again before it is taken anew.
    const QList<QUuid> registered = m_registrations.keys();
    for (const QUuid &snippet : registered) {
        const auto binding = wanted.constFind(snippet);
        if (binding == wanted.constEnd() || *binding != m_registrations.value(snippet)->binding)
            dropRegistration(snippet);
    }
    for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it) {
        if (m_registrations.contains(it.key())) {
            // Another program may have let go of it since.
            const std::shared_ptr<Registration> &registration = m_registrations.value(it.key());
            if (m_hotKeys->isTaken(registration->combination))
                m_hotKeys->retry(registration->combination);
            continue;
        }
        auto registration = std::make_shared<Registration>();
        registration->binding = *it;
        registration->combination = combinationOf(*it);
        registration->events = std::make_shared<KeyEvents>(m_hotKeys->events(registration->combination));
        registration->listener = startJob(m_lifetime.token(), &SnippetShortcuts::listen, QPointer(this),
                                          registration->events, it.key(), *it);
        m_registrations.insert(it.key(), std::move(registration));
    }
    updateTakenSnippets();
}

void SnippetShortcuts::stop()
{
    m_isStarted = false;
    if (m_registrations.isEmpty())
        return;
    const std::unique_ptr<HotKeyBatch> batch = m_hotKeys->batch();
    const QList<QUuid> registered = m_registrations.keys();
    for (const QUuid &snippet : registered)
        dropRegistration(snippet);
    updateTakenSnippets();
}

void SnippetShortcuts::dropRegistration(const QUuid &snippet)
{
    const std::shared_ptr<Registration> registration = m_registrations.take(snippet);
    if (!registration)
        return;
    registration->listener.cancel();
    registration->events->end();
}

void SnippetShortcuts::updateTakenSnippets()
{
    QSet<QUuid> taken;
    if (m_hotKeys) {
        for (auto it = m_registrations.constBegin(); it != m_registrations.constEnd(); ++it) {
            if (m_hotKeys->isTaken((*it)->combination))
                taken.insert(it.key());
        }
    }
    if (taken == m_takenSnippets)
        return;
    m_takenSnippets = std::move(taken);
    Q_EMIT takenSnippetsChanged();
}

QCoro::Task<> SnippetShortcuts::listen(QPointer<SnippetShortcuts> registry, std::shared_ptr<KeyEvents> events,
                                       QUuid snippet, SnippetShortcut shortcut, CancellationToken token)
{
    while (const std::optional<HotKeyEvent> event = co_await events->next()) {
        // A held key sends one key-down; only its release fires.
        if (event->kind != HotKeyEvent::Kind::keyUp)
            continue;
        if (!registry || token.isCancelled() || !registry->m_isStarted)
            co_return;
        // Matched by value: a registration made anew for the same shortcut keeps this listener's
        // right to fire, one for another shortcut does not.
        const std::shared_ptr<Registration> registration = registry->m_registrations.value(snippet);
        if (!registration || registration->binding != shortcut)
            co_return;
        const OnInvoke onInvoke = registry->m_onInvoke;
        if (onInvoke)
            onInvoke(snippet, shortcut);
    }
}

QCoro::Task<std::optional<QList<SnippetRecord>>> SnippetShortcuts::reload(CancellationToken token)
{
    const QPointer<SnippetShortcuts> self(this);
    SnippetLibrary *const library = m_library;
    QList<SnippetRecord> rows;
    bool loaded = false;
    try {
        const QList<ClipboardListItem> reloaded = co_await library->reload(token);
        for (const ClipboardListItem &row : reloaded) {
            if (std::optional<SnippetRecord> snippet = row.itemRecord.snippetRecord())
                rows.append(std::move(*snippet));
        }
        loaded = true;
    } catch (...) {
        // The library keeps its own error, which the error line reflects.
    }
    if (!loaded)
        co_return std::nullopt;
    if (self)
        self->setOperationError(std::nullopt);
    QList<SnippetRecord> withShortcuts;
    for (const SnippetRecord &snippet : std::as_const(rows)) {
        if (snippet.shortcut)
            withShortcuts.append(snippet);
    }
    co_return withShortcuts;
}

std::optional<QString> SnippetShortcuts::errorMessage() const
{
    if (m_operationError)
        return m_operationError;
    if (m_library->error())
        return loadErrorMessage();
    return std::nullopt;
}

std::optional<QString> SnippetShortcuts::conflictMessage(qint64 keyCode, qint64 modifiers,
                                                         const std::optional<QUuid> &excludedSnippet,
                                                         const std::optional<QString> &excludedAppShortcut,
                                                         const std::optional<QList<SnippetRecord>> &snippets) const
{
    const HotKeyCombination candidate{keyCode, modifiers};
    for (const AppShortcut &shortcut : appShortcuts()) {
        if (excludedAppShortcut == shortcut.name.name)
            continue;
        // The current combination counts, not the default; a cleared shortcut holds nothing.
        const std::optional<HotKeyCombination> current =
            m_hotKeys ? m_hotKeys->combination(shortcut.name) : shortcut.name.defaultCombination;
        if (current == candidate)
            return takenMessage(shortcut.title);
    }
    for (const SnippetRecord &snippet : snippets ? *snippets : snippetsWithShortcuts()) {
        if (!snippet.shortcut || (excludedSnippet && snippet.id() == *excludedSnippet))
            continue;
        if (combinationOf(*snippet.shortcut) == candidate)
            return takenMessage(snippet.title());
    }
    return std::nullopt;
}

QCoro::Task<> SnippetShortcuts::removeShortcut(QUuid snippet)
{
    if (m_removing.contains(snippet))
        co_return;
    const QPointer<SnippetShortcuts> self(this);
    m_removing.insert(snippet);
    Q_EMIT removingChanged();
    bool removed = false;
    try {
        if (m_removeStoredShortcut) {
            QCoro::Task<> removing = m_removeStoredShortcut(snippet);
            co_await removing;
        } else {
            if (!m_history || !m_pool)
                throw FileError(FileErrorCode::fileNoSuchFile);
            const auto remove = [history = m_history, snippet] { history->removeSnippetShortcut(snippet); };
            co_await runBlocking(*m_pool, m_lifetime.token(), remove);
        }
        removed = true;
    } catch (...) {
        // The sentence says enough; the failure itself is not shown.
    }
    if (!self)
        co_return;
    if (removed) {
        // A successful reload clears any earlier removal error.
        co_await reload(m_lifetime.token());
        if (!self)
            co_return;
    } else {
        setOperationError(text("The shortcut couldn’t be removed. Try again."));
    }
    m_removing.remove(snippet);
    Q_EMIT removingChanged();
}

QCoro::Task<std::optional<QString>> SnippetShortcuts::restoreAppShortcutDefaults(std::function<void()> reset)
{
    const std::optional<QList<SnippetRecord>> snippets = co_await reload(m_lifetime.token());
    if (!snippets)
        co_return loadErrorMessage();
    // The defaults count here, not the current combinations.
    for (const AppShortcut &shortcut : appShortcuts()) {
        if (!shortcut.name.defaultCombination)
            continue;
        for (const SnippetRecord &snippet : *snippets) {
            if (combinationOf(*snippet.shortcut) == *shortcut.name.defaultCombination)
                co_return text("A default shortcut is assigned to “%1”. Remove that binding first.")
                    .arg(snippet.title());
        }
    }
    if (reset)
        reset();
    co_return std::nullopt;
}

void SnippetShortcuts::resetAppShortcuts()
{
    if (m_hotKeys)
        m_hotKeys->reset(GlobalShortcutNames::toggleClipboard());
    if (m_resetClipboardTyping)
        m_resetClipboardTyping();
}

void SnippetShortcuts::setOperationError(std::optional<QString> error)
{
    if (m_operationError == error)
        return;
    m_operationError = std::move(error);
    Q_EMIT operationErrorChanged();
    Q_EMIT errorMessageChanged();
}

} // namespace lumetra
