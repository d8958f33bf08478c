/*
 * Turns the list of live streams into the set of combinations the grabber should hold, and hands
 * its key events and states back. Whatever changes the demand (a stream made or ended, a name
 * enabled or disabled, a changed setting, a suspension) ends in refresh(), which recomputes the
 * whole set from m_consumers and calls the grabber only when the result differs from m_grabbed.
 * Grabber reports go into m_states, from which updateTaken() derives the taken names and
 * combinations and signals the differences. An open batch holds refresh() back until the last
 * batch ends.
 */
#include "platform/hotkeys/GlobalHotKeyRegistry.h"

#include "platform/settings/UserDefaults.h"
#include "platform/support/LogCategories.h"

#include <QPointer>
#include <algorithm>

namespace lumetra {

namespace {
// Builds the settings keys and also filters the change signal in the constructor:
// "globalShortcut.open" passes there, and mid() gives back the name "open".
const QString keyPrefix = QStringLiteral("globalShortcut.");
const QString keyCodeKey = QStringLiteral("keyCode");
const QString modifiersKey = QStringLiteral("modifiers");
} // namespace

HotKeyStream::~HotKeyStream()
{
    if (m_registry)
        m_registry->removeConsumer(this);
}

GlobalHotKeyRegistry::GlobalHotKeyRegistry(UserDefaults &defaults, std::unique_ptr<HotKeyGrabber> grabber,
                                           QObject *parent)
    : QObject(parent), m_defaults(defaults), m_grabber(std::move(grabber))
{
    connect(m_grabber.get(), &HotKeyGrabber::grabStateChanged, this, &GlobalHotKeyRegistry::onGrabStateChanged);
    connect(m_grabber.get(), &HotKeyGrabber::keyEvent, this, &GlobalHotKeyRegistry::onKeyEvent);
    connect(m_grabber.get(), &HotKeyGrabber::grabTested, this, &GlobalHotKeyRegistry::grabTested);
    // Writes from any thread (a recorder, a reset, another registry over the same settings) reach
    // the grabs here, on the registry's thread.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (!key.startsWith(keyPrefix))
            return;
        // Forgotten before refresh(), which reads the combinations of consumed names again: a new
        // stored value that is refused as well gets its own warning.
        m_invalidLogged.remove(key.mid(keyPrefix.size()));
        refresh();
        Q_EMIT combinationChanged(key.mid(keyPrefix.size()));
    });
}

GlobalHotKeyRegistry::~GlobalHotKeyRegistry()
{
    // Streams may outlive the registry. With the pointer cleared, their destructors skip
    // removeConsumer(); suspensions and batches hold a QPointer and need no such step.
    for (const Consumer &consumer : m_consumers)
        consumer.stream->m_registry = nullptr;
    // The grabber goes first, so that none of its signals reaches a half-destroyed registry.
    m_grabber.reset();
}

QString GlobalHotKeyRegistry::settingsKey(const QString &name)
{
    return keyPrefix + name;
}

std::optional<HotKeyCombination> GlobalHotKeyRegistry::combination(const HotKeyName &name) const
{
    const QVariant stored = m_defaults.value(settingsKey(name.name));
    // Only a stored false means cleared; a stored true falls through to the default.
    if (stored.typeId() == QMetaType::Bool && !stored.toBool())
        return std::nullopt;
    if (stored.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = stored.toMap();
        const QVariant keyCode = map.value(keyCodeKey);
        const QVariant modifiers = map.value(modifiersKey);
        // Both numbers must be 64-bit integers, the type setCombination() writes. A missing entry
        // or another type leads to the default.
        if (keyCode.typeId() == QMetaType::LongLong && modifiers.typeId() == QMetaType::LongLong) {
            const HotKeyCombination recorded = HotKeyCombination::make(keyCode.toLongLong(), modifiers.toLongLong());
            // Key code 9 with mask 512 (Shift alone) is refused; with 768 (Super 256 + Shift 512)
            // it passes.
            if (recorded.isAllowedGlobalShortcut())
                return recorded;
            // A combination the recorder would have refused (an edited or damaged file): the default
            // applies, and the stored value stays for the user to see.
            if (!m_invalidLogged.contains(name.name)) {
                m_invalidLogged.insert(name.name);
                qCWarning(appLog(),
                          "The stored global shortcut \"%s\" is not a valid key combination; its default is used.",
                          qUtf8Printable(name.name));
            }
        }
    }
    // Never recorded (or unreadable, or not allowed): the default.
    return name.defaultCombination;
}

void GlobalHotKeyRegistry::setCombination(const HotKeyName &name, std::optional<HotKeyCombination> combination)
{
    // Nothing is checked here: a combination that is not allowed is stored, but combination() then
    // answers with the default. Clearing writes false instead of removing the key, because an
    // absent key means the default. The grabs follow through the change handler in the
    // constructor.
    if (combination)
        m_defaults.setDictionary(settingsKey(name.name),
                                 {{keyCodeKey, combination->keyCode}, {modifiersKey, combination->modifiers}});
    else
        m_defaults.setBool(settingsKey(name.name), false);
}

void GlobalHotKeyRegistry::reset(const HotKeyName &name)
{
    m_defaults.remove(settingsKey(name.name));
}

void GlobalHotKeyRegistry::reset(const QList<HotKeyName> &names)
{
    for (const HotKeyName &name : names)
        reset(name);
}

void GlobalHotKeyRegistry::enable(const HotKeyName &name)
{
    // remove() tells whether the name was disabled, so enabling an enabled name costs no refresh.
    if (m_disabled.remove(name.name))
        refresh();
}

void GlobalHotKeyRegistry::disable(const HotKeyName &name)
{
    if (m_disabled.contains(name.name))
        return;
    m_disabled.insert(name.name);
    refresh();
}

bool GlobalHotKeyRegistry::isEnabled(const HotKeyName &name) const
{
    return !m_disabled.contains(name.name);
}

bool GlobalHotKeyRegistry::isTaken(const HotKeyName &name) const
{
    return m_taken.contains(name.name);
}

bool GlobalHotKeyRegistry::isTaken(HotKeyCombination combination) const
{
    return m_takenCombinations.contains(combination);
}

void GlobalHotKeyRegistry::retry(HotKeyCombination combination)
{
    // A combination without an entry in m_states counts as released and is ignored, like one that
    // is held or unavailable.
    if (m_states.value(combination, HotKeyGrabber::GrabState::released) != HotKeyGrabber::GrabState::taken)
        return;
    m_retries.insert(combination);
    if (m_batches == 0)
        retryPending();
}

void GlobalHotKeyRegistry::retryPending()
{
    // Retries are taken out in one go, and those that are no longer grabbed are dropped: a stream
    // may have ended since retry() was called.
    QSet<HotKeyCombination> pending = std::exchange(m_retries, {});
    pending.intersect(m_grabbed);
    if (pending.isEmpty() || m_suspensions > 0)
        return;
    // The grabber asks the window system only for what it does not hold yet: let go first, then
    // ask again. What was known stands until the new answer comes.
    m_retrying.unite(pending);
    // With A and B grabbed and B pending, the grabber is told {A} and then {A, B}. m_grabbed
    // itself does not change, and m_retrying is filled first so that the release of B is not taken
    // for news.
    m_grabber->setGrabs(QSet<HotKeyCombination>(m_grabbed).subtract(pending));
    m_grabber->setGrabs(m_grabbed);
}

std::unique_ptr<HotKeyBatch> GlobalHotKeyRegistry::batch()
{
    ++m_batches;
    return std::unique_ptr<HotKeyBatch>(new HotKeyBatch(this));
}

HotKeyBatch::~HotKeyBatch()
{
    // The decrement happens inside the condition, so each batch counts down once and only the last
    // one goes on.
    if (!m_registry || --m_registry->m_batches > 0)
        return;
    // refresh() must come before retryPending(), which keeps only the retries found in m_grabbed
    // and needs that set up to date.
    if (std::exchange(m_registry->m_refreshPending, false))
        m_registry->refresh();
    m_registry->retryPending();
}

std::unique_ptr<HotKeyStream> GlobalHotKeyRegistry::events(const HotKeyName &name)
{
    // The empty combination is a placeholder; wantedBy() does not read it when a name is set.
    return addConsumer(name, HotKeyCombination{});
}

std::unique_ptr<HotKeyStream> GlobalHotKeyRegistry::events(HotKeyCombination combination)
{
    return addConsumer(std::nullopt, combination);
}

std::unique_ptr<HotKeySuspension> GlobalHotKeyRegistry::suspend()
{
    ++m_suspensions;
    refresh();
    return std::unique_ptr<HotKeySuspension>(new HotKeySuspension(this));
}

HotKeySuspension::~HotKeySuspension()
{
    if (!m_registry)
        return;
    // Counted down before refresh(), which would otherwise still ask for an empty set.
    --m_registry->m_suspensions;
    m_registry->refresh();
}

void GlobalHotKeyRegistry::testGrab(HotKeyCombination combination)
{
    m_grabber->testGrab(combination);
}

std::optional<HotKeyCombination> GlobalHotKeyRegistry::combinationOfKey(quint32 nativeKey,
                                                                        quint32 nativeModifiers) const
{
    return m_grabber->combinationOfKey(nativeKey, nativeModifiers);
}

std::unique_ptr<HotKeyStream> GlobalHotKeyRegistry::addConsumer(std::optional<HotKeyName> name,
                                                                HotKeyCombination combination)
{
    std::unique_ptr<HotKeyStream> stream(new HotKeyStream(this));
    // The registry keeps only a raw pointer; the caller owns the stream, and its destructor
    // removes this entry. The entry must exist before refresh() so that its combination is
    // counted. If that combination is already known as taken, the signal goes out before the
    // caller has the stream.
    m_consumers.push_back(Consumer{stream.get(), std::move(name), combination});
    refresh();
    return stream;
}

void GlobalHotKeyRegistry::removeConsumer(HotKeyStream *stream)
{
    std::erase_if(m_consumers, [&](const Consumer &consumer) { return consumer.stream == stream; });
    refresh();
}

std::optional<HotKeyCombination> GlobalHotKeyRegistry::wantedBy(const Consumer &consumer) const
{
    // A stream of a bare combination is not affected by disabled names, even when a disabled name
    // has the same combination.
    if (!consumer.name)
        return consumer.combination;
    if (m_disabled.contains(consumer.name->name))
        return std::nullopt;
    return combination(*consumer.name);
}

void GlobalHotKeyRegistry::refresh()
{
    if (m_batches > 0) {
        m_refreshPending = true;
        return;
    }
    QSet<HotKeyCombination> wanted;
    for (const Consumer &consumer : m_consumers) {
        if (const auto combination = wantedBy(consumer))
            wanted.insert(*combination);
    }
    m_wanted = wanted;
    // m_wanted keeps the full demand during a suspension; only the set given to the grabber is
    // emptied.
    const QSet<HotKeyCombination> grabs = m_suspensions > 0 ? QSet<HotKeyCombination>() : m_wanted;
    // Two streams of one combination give one entry, so ending the first of them leaves the set
    // equal and the grabber is not called.
    if (grabs != m_grabbed) {
        m_grabbed = grabs;
        m_grabber->setGrabs(m_grabbed);
    }
    // Needed even when the grabs are equal: a name may have joined or left a combination whose
    // state is already known.
    updateTaken();
}

void GlobalHotKeyRegistry::updateTaken()
{
    QSet<QString> taken;
    QSet<HotKeyCombination> takenCombinations;
    for (const Consumer &consumer : m_consumers) {
        const auto combination = wantedBy(consumer);
        // Looks at the demand and the last known states, not at m_grabbed, so taken reports
        // survive a suspension.
        if (!combination ||
            m_states.value(*combination, HotKeyGrabber::GrabState::released) != HotKeyGrabber::GrabState::taken)
            continue;
        if (consumer.name)
            taken.insert(consumer.name->name);
        else
            takenCombinations.insert(*combination);
    }
    if (takenCombinations != m_takenCombinations) {
        // The new set is in place before any signal, so a slot that calls isTaken() gets the new
        // answer. Going from {A} to {B} signals A false, then B true.
        const QSet<HotKeyCombination> before = std::exchange(m_takenCombinations, takenCombinations);
        for (const HotKeyCombination &combination : before) {
            if (!m_takenCombinations.contains(combination))
                Q_EMIT combinationTakenChanged(combination, false);
        }
        for (const HotKeyCombination &combination : std::as_const(m_takenCombinations)) {
            if (!before.contains(combination))
                Q_EMIT combinationTakenChanged(combination, true);
        }
    }
    if (taken == m_taken)
        return;
    const QSet<QString> before = std::exchange(m_taken, taken);
    for (const QString &name : before) {
        if (!m_taken.contains(name))
            Q_EMIT takenChanged(name, false);
    }
    for (const QString &name : std::as_const(m_taken)) {
        if (!before.contains(name))
            Q_EMIT takenChanged(name, true);
    }
}

void GlobalHotKeyRegistry::onGrabStateChanged(HotKeyCombination combination, HotKeyGrabber::GrabState state)
{
    using GrabState = HotKeyGrabber::GrabState;
    // While suspended the grabber only lets go: what was known of each combination stands until
    // it is held again.
    if (m_suspensions > 0)
        return;
    // This release comes from the first setGrabs() call in retryPending(); accepting it would
    // signal the combination as free before the real answer.
    if (state == GrabState::released && m_retrying.contains(combination))
        return;
    m_retrying.remove(combination);
    if (state == GrabState::released)
        m_states.remove(combination);
    else
        m_states.insert(combination, state);
    // Entries are not removed from m_logged, so a combination that fails, recovers and fails again
    // is logged once.
    if ((state == GrabState::taken || state == GrabState::unavailable) && !m_logged.contains(combination)) {
        m_logged.insert(combination);
        if (state == GrabState::taken)
            qCWarning(appLog(), "A global shortcut is not available: another program holds its key combination.");
        else
            qCWarning(appLog(), "A global shortcut is not available: the keyboard has no such key or modifier.");
    }
    updateTaken();
}

void GlobalHotKeyRegistry::onKeyEvent(const HotKeyEvent &event, bool repeat)
{
    if (repeat)
        return;
    // A consumer's slot may end streams or disable names: the receivers are picked first.
    QList<QPointer<HotKeyStream>> receivers;
    for (const Consumer &consumer : m_consumers) {
        // An empty optional equals no combination, so streams of disabled or cleared names drop
        // out here.
        if (wantedBy(consumer) == event.combination)
            receivers.append(consumer.stream);
    }
    for (const QPointer<HotKeyStream> &stream : std::as_const(receivers)) {
        // Null when an earlier slot destroyed this stream. A stream whose name was disabled by an
        // earlier slot still gets this event.
        if (stream)
            Q_EMIT stream->keyEvent(event);
    }
}

} // namespace lumetra
