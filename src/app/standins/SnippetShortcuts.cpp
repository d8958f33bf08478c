/*
 * Tells whether a key combination is already held, and by what, and reloads the snippets that have
 * shortcuts. A check compares the candidate with the application's shortcuts, asked for through a
 * callback each time, then with snippets: a list from the caller, which may be what a reload
 * returned, or else the library's current ones. The error line draws on two sources, the
 * registry's own operation error and the library's load error, and the first hides the second.
 */
#include "app/standins/SnippetShortcuts.h"

#include "app/access/SnippetLibrary.h"

#include <QCoreApplication>
#include <QPointer>

namespace lumetra {

namespace {

QString text(const char *key)
{
    return QCoreApplication::translate("Localizable", key);
}

// The application's own global shortcuts, in the order they are checked.
struct AppShortcut {
    const char *name;
    const char *title;
};
// The macro only marks a title for translation; the lookup happens when a conflict is reported,
// under the same "Localizable" context that text() uses.
constexpr AppShortcut appShortcuts[] = {
    {"toggleClipboard", QT_TRANSLATE_NOOP("Localizable", "Show or hide clipboard")},
    {"typeClipboard", QT_TRANSLATE_NOOP("Localizable", "Type current clipboard")},
};

QString takenMessage(const QString &holder)
{
    return text("This shortcut is assigned to “%1”. Choose another combination.").arg(holder);
}

} // namespace

SnippetShortcuts::Combination SnippetShortcuts::combination(qint64 keyCode, qint64 modifierMask)
{
    // With command 256 and shift 512, a stored mask of 1792 loses its 1024 bit and becomes 768, so
    // it equals a plain command and shift combination.
    return {keyCode, modifierMask & combinationModifiers};
}

std::optional<SnippetShortcuts::Combination> SnippetShortcuts::defaultCombination(const QString &name)
{
    constexpr qint64 keyV = 9;
    if (name == QLatin1String("toggleClipboard"))
        return Combination{keyV, SnippetShortcut::commandModifier | SnippetShortcut::shiftModifier};
    if (name == QLatin1String("typeClipboard"))
        return Combination{keyV, SnippetShortcut::commandModifier | SnippetShortcut::controlModifier};
    return std::nullopt;
}

SnippetShortcuts::SnippetShortcuts(SnippetLibrary *library, std::shared_ptr<ClipboardHistory> history,
                                   CurrentCombination currentCombination, QObject *parent)
    : QObject(parent), m_library(library), m_history(std::move(history)),
      m_currentCombination(currentCombination ? std::move(currentCombination) : &SnippetShortcuts::defaultCombination)
{
    // While an operation error is set it is the error line, whatever the library says.
    connect(m_library, &SnippetLibrary::errorChanged, this, [this] {
        if (!m_operationError)
            Q_EMIT errorMessageChanged();
    });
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

void SnippetShortcuts::setRemoving(QSet<QUuid> removing)
{
    if (removing == m_removing)
        return;
    // Stored before the signal, so a slot that reads removing() gets the new set.
    m_removing = std::move(removing);
    Q_EMIT removingChanged();
}

void SnippetShortcuts::sync()
{
    if (!m_isStarted)
        return;
    // Snippet shortcuts are not registered with the desktop yet, so there is nothing to bring in step.
}

void SnippetShortcuts::stop()
{
    m_isStarted = false;
}

QCoro::Task<std::optional<QList<SnippetRecord>>> SnippetShortcuts::reload(CancellationToken token)
{
    // The object may be destroyed while the reload is awaited; the guarded pointer then turns
    // null.
    const QPointer<SnippetShortcuts> self(this);
    QList<SnippetRecord> rows;
    // Tells a failed reload from one that found no snippets: the first answers nothing, the second
    // an empty list.
    bool loaded = false;
    try {
        const QList<ClipboardListItem> reloaded = co_await m_library->reload(token);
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
    // After the wait a member may be touched only if the object still exists; the rest works on
    // local rows, which is why the filter below doesn't call snippetsWithShortcuts().
    if (self)
        setOperationError(std::nullopt);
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
        return text("Snippet shortcuts couldn’t be loaded. Try again.");
    return std::nullopt;
}

std::optional<QString> SnippetShortcuts::conflictMessage(qint64 keyCode, qint64 modifiers,
                                                         const std::optional<QUuid> &excludedSnippet,
                                                         const std::optional<QString> &excludedAppShortcut,
                                                         const std::optional<QList<SnippetRecord>> &snippets) const
{
    // Not masked here, while snippet masks below are, so a candidate with a bit outside
    // combinationModifiers matches no snippet. Callers should build it with combination().
    const Combination candidate{keyCode, modifiers};
    for (const AppShortcut &shortcut : appShortcuts) {
        const QString name = QString::fromLatin1(shortcut.name);
        // An empty optional equals no name, so without an exclusion both application shortcuts are
        // checked.
        if (excludedAppShortcut == name)
            continue;
        // The current combination counts, not the default; a cleared shortcut holds nothing.
        if (m_currentCombination(name) == candidate)
            return takenMessage(text(shortcut.title));
    }
    // A list that is given but empty still counts as given: the library isn't consulted and no
    // snippet can conflict.
    for (const SnippetRecord &snippet : snippets ? *snippets : snippetsWithShortcuts()) {
        if (!snippet.shortcut || (excludedSnippet && snippet.id() == *excludedSnippet))
            continue;
        if (combination(snippet.shortcut->keyCode, snippet.shortcut->modifiers) == candidate)
            return takenMessage(snippet.title());
    }
    return std::nullopt;
}

void SnippetShortcuts::setOperationError(std::optional<QString> error)
{
    // Setting an equal error is silent, so a successful reload with no earlier operation error
    // emits nothing from here.
    if (m_operationError == error)
        return;
    m_operationError = std::move(error);
    Q_EMIT errorMessageChanged();
}

} // namespace lumetra
