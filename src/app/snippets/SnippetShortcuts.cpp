/*
 * Keeps global hot keys in step with the shortcuts stored on the library's snippets and runs a
 * snippet when its combination is released. A pass of sync compares the snippets with what is
 * held, replaces the registrations and recomputes the taken set. A key event then goes from its
 * combination through the held entry to a snippet, and through the registrations to that snippet's
 * shortcut. Sync does nothing before setStarted(true), and a release runs nothing before
 * setRunner. The coroutines change the stored data and the error line but not the held keys, so
 * letting go of a removed shortcut's combination is left to a later sync.
 */
#include "app/snippets/SnippetShortcuts.h"

#include "app/access/SnippetLibrary.h"
#include "app/snippets/SnippetShortcutRunner.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/typing/ClipboardTypingShortcut.h"
#include "app/ui/GlobalShortcutNames.h"
#include "app/ui/InterfaceStrings.h"
#include "core/history/ClipboardHistory.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"
#include "platform/support/Errors.h"
#include "platform/support/LogCategories.h"

#include <QCoreApplication>
#include <QPointer>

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

// Registering, the taken check and the conflict checks share this conversion, so a stored shortcut
// maps to the same key in each. The action is left out: two snippets on one combination collide
// even when one copies and the other types.
HotKeyCombination combinationOf(const SnippetShortcut &shortcut)
{
    return HotKeyCombination::make(shortcut.keyCode, shortcut.modifiers);
}

} // namespace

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
    // A combination can change hands between two passes of sync, so the taken set also follows the
    // registry's own signal.
    if (m_hotKeys)
        connect(m_hotKeys, &GlobalHotKeyRegistry::combinationTakenChanged, this,
                &SnippetShortcuts::updateTakenSnippets);
}

SnippetShortcuts::~SnippetShortcuts()
{
    // Removals and the reloads they start carry this source's token, so they are cancelled before
    // the members go away.
    m_lifetime.cancel();
    // The combinations are let go with their streams; nothing runs any more.
    m_held.clear();
}

void SnippetShortcuts::setRunner(SnippetShortcutRunner *runner, ActiveApplication activeApplication)
{
    m_runner = runner;
    m_activeApplication = std::move(activeApplication);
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

void SnippetShortcuts::sync()
{
    if (!m_isStarted || !m_hotKeys)
        return;
    QHash<QUuid, SnippetShortcut> wanted;
    QHash<QUuid, SnippetShortcut> refused;
    // Per combination, the first snippet in library order that carries it.
    QHash<HotKeyCombination, QUuid> runs;
    for (const SnippetRecord &snippet : snippetsWithShortcuts()) {
        const HotKeyCombination combination = combinationOf(*snippet.shortcut);
        // The recorder's rule holds for what the database gives back too (an edited or older
        // database): a combination that would take a key from every application is never held.
        if (combination.isAllowedGlobalShortcut()) {
            wanted.insert(snippet.id(), *snippet.shortcut);
            // With snippets A and B, in that order, on one combination, both are registered but
            // the combination maps to A. If A loses its shortcut, the next pass maps it to B while
            // the stream stays held.
            if (!runs.contains(combination))
                runs.insert(combination, snippet.id());
            continue;
        }
        refused.insert(snippet.id(), *snippet.shortcut);
        if (const auto logged = m_refused.constFind(snippet.id());
            logged == m_refused.constEnd() || *logged != *snippet.shortcut)
            qCWarning(appLog(), "A snippet's stored shortcut is not a valid key combination; it is not registered.");
    }
    // Replaced as a whole, so the log stays quiet while a snippet keeps the same refused shortcut,
    // and speaks again if that shortcut changes or comes back after a pass without it.
    m_refused = std::move(refused);
    // Every grab change of this pass reaches the window system as one request.
    const std::unique_ptr<HotKeyBatch> batch = m_hotKeys->batch();
    // Combinations no snippet carries any more are let go first; one that moved from a snippet to
    // another stays held and runs its new snippet.
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (runs.contains(it.key()))
            ++it;
        else
            it = m_held.erase(it);
    }
    for (auto it = runs.constBegin(); it != runs.constEnd(); ++it) {
        if (const auto held = m_held.find(it.key()); held != m_held.end()) {
            held->snippet = it.value();
            // Another program may have let go of it since.
            if (m_hotKeys->isTaken(it.key()))
                m_hotKeys->retry(it.key());
            continue;
        }
        // The held entry must own the stream: the connection is made on the raw pointer and does
        // not keep it alive.
        std::shared_ptr<HotKeyStream> stream = m_hotKeys->events(it.key());
        connect(stream.get(), &HotKeyStream::keyEvent, this, &SnippetShortcuts::onKeyEvent);
        m_held.insert(it.key(), Held{it.value(), std::move(stream)});
    }
    // Must come before updateTakenSnippets, which reads the registrations.
    m_registrations = std::move(wanted);
    updateTakenSnippets();
}

void SnippetShortcuts::stop()
{
    m_isStarted = false;
    if (m_held.isEmpty() && m_registrations.isEmpty())
        return;
    // No null check is needed here: entries are made in sync alone, which returns early without a
    // hot-key registry.
    const std::unique_ptr<HotKeyBatch> batch = m_hotKeys->batch();
    m_held.clear();
    m_registrations.clear();
    updateTakenSnippets();
}

void SnippetShortcuts::onKeyEvent(const HotKeyEvent &event)
{
    // A held key sends one key-down; only its release runs the snippet.
    if (event.kind != HotKeyEvent::Kind::keyUp || !m_isStarted || !m_runner)
        return;
    const auto held = m_held.constFind(event.combination);
    if (held == m_held.constEnd())
        return;
    const QUuid snippet = held->snippet;
    // The held entry and the registration come from the same pass, so the lookup finds the
    // shortcut. Both values are copies and stay valid if the run leads to another sync.
    const SnippetShortcut shortcut = m_registrations.value(snippet);
    m_runner->run(snippet, shortcut, m_activeApplication ? m_activeApplication() : std::nullopt);
}

// Goes through the registrations rather than the held entries, so when two snippets share a taken
// combination both are marked, not just the one its release would run. The signal is sent only if
// the set differs.
void SnippetShortcuts::updateTakenSnippets()
{
    QSet<QUuid> taken;
    if (m_hotKeys) {
        for (auto it = m_registrations.constBegin(); it != m_registrations.constEnd(); ++it) {
            if (m_hotKeys->isTaken(combinationOf(*it)))
                taken.insert(it.key());
        }
    }
    if (taken == m_takenSnippets)
        return;
    m_takenSnippets = std::move(taken);
    Q_EMIT takenSnippetsChanged();
}

QCoro::Task<std::optional<QList<SnippetRecord>>> SnippetShortcuts::reload(CancellationToken token)
{
    // The registry may be destroyed while the library reloads. The guard and the locals live in
    // the coroutine, so the code after the wait can finish without touching members.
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
        // Tells a failed reload from an empty library: the first answers nothing, the second an
        // empty list.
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
    // Built directly, not through combinationOf, because the caller's values are compared as
    // given.
    const HotKeyCombination candidate{keyCode, modifiers};
    for (const AppShortcut &shortcut : appShortcuts()) {
        // An absent exclusion never equals a name, so then no application shortcut is skipped.
        if (excludedAppShortcut == shortcut.name.name)
            continue;
        // The current combination counts, not the default; a cleared shortcut holds nothing.
        const std::optional<HotKeyCombination> current =
            m_hotKeys ? m_hotKeys->combination(shortcut.name) : shortcut.name.defaultCombination;
        if (current == candidate)
            return takenMessage(shortcut.title);
    }
    // A given list replaces the library's snippets even when it is empty, and it may hold snippets
    // without a shortcut, hence the test below.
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
    // Marked before the first wait, so a second call made meanwhile sees the entry and returns.
    m_removing.insert(snippet);
    Q_EMIT removingChanged();
    bool removed = false;
    try {
        if (m_removeStoredShortcut) {
            QCoro::Task<> removing = m_removeStoredShortcut(snippet);
            co_await removing;
        } else {
            // Thrown inside the try, so a missing history or pool ends in the same error sentence
            // as a failed write.
            if (!m_history || !m_pool)
                throw FileError(FileErrorCode::fileNoSuchFile);
            // The shared pointer is captured by value, so the history outlives the registry if the
            // write is still running on the worker.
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
    // Reached after success and failure alike, even when the reload failed; otherwise the snippet
    // would count as being removed for good and later calls would return at once.
    m_removing.remove(snippet);
    Q_EMIT removingChanged();
}

QCoro::Task<std::optional<QString>> SnippetShortcuts::restoreAppShortcutDefaults(std::function<void()> reset)
{
    // Reloaded first, so the defaults are checked against what is stored now. Without a fresh list
    // the reset does not run.
    const std::optional<QList<SnippetRecord>> snippets = co_await reload(m_lifetime.token());
    if (!snippets)
        co_return loadErrorMessage();
    // The defaults count here, not the current combinations.
    for (const AppShortcut &shortcut : appShortcuts()) {
        if (!shortcut.name.defaultCombination)
            continue;
        for (const SnippetRecord &snippet : *snippets) {
            // The shortcut can be read without a test because reload answers only snippets that
            // have one.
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
    if (m_clipboardTyping)
        m_clipboardTyping->reset();
}

// Setting an equal error sends no signal, so a second failure with the same sentence is silent. A
// change sends both signals because this error takes precedence in errorMessage.
void SnippetShortcuts::setOperationError(std::optional<QString> error)
{
    if (m_operationError == error)
        return;
    m_operationError = std::move(error);
    Q_EMIT operationErrorChanged();
    Q_EMIT errorMessageChanged();
}

} // namespace lumetra
