#pragma once
// The global hot-key registry: named shortcuts with optional defaults, whose combinations the user
// may record, clear and reset (kept in the user defaults, one key per name), and streams of the
// key events of a name or of a combination. A combination is held as a global hot key only while
// some stream consumes it (for a name's stream, only while the name is enabled); when the last
// stream that needs it ends, it is released. A combination another program holds is reported
// taken, per name. While a suspension lives (a shortcut recorder is recording), nothing is held,
// so that every chord reaches the focused window. Everything here belongs to the GUI thread;
// events arrive there in the order they happened, one key-down per press however long the key is
// held, and one key-up. Streams made and ended inside a batch reach the grabber as one change.
#include "platform/hotkeys/HotKeyCombination.h"
#include "platform/hotkeys/HotKeyGrabber.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>
#include <vector>

namespace lumetra {

class UserDefaults;
class GlobalHotKeyRegistry;
class HotKeySuspension;
class HotKeyBatch;

// The consuming end of a stream of key events: the combination is needed for as long as this
// object lives. Destroying it (also from a slot connected to it) ends the stream.
class HotKeyStream : public QObject {
    Q_OBJECT
public:
    ~HotKeyStream() override;

Q_SIGNALS:
    void keyEvent(const lumetra::HotKeyEvent &event);

private:
    friend class GlobalHotKeyRegistry;
    explicit HotKeyStream(GlobalHotKeyRegistry *registry) : m_registry(registry) {}
    GlobalHotKeyRegistry *m_registry; // null once the registry is gone
};

class GlobalHotKeyRegistry : public QObject {
    Q_OBJECT
public:
    // Takes the grabber that holds the combinations (the X server's, or a fake in tests).
    GlobalHotKeyRegistry(UserDefaults &defaults, std::unique_ptr<HotKeyGrabber> grabber, QObject *parent = nullptr);
    ~GlobalHotKeyRegistry() override;

    // The settings key that holds what the user recorded for a name: absent until something is
    // recorded; a dictionary {"keyCode", "modifiers"} for a combination; false once cleared.
    static QString settingsKey(const QString &name);

    // The name's combination: the one recorded, none when the user cleared it, else the default. A
    // recorded combination that is no allowed global shortcut (HotKeyCombination::
    // isAllowedGlobalShortcut) counts as never recorded; it is logged once.
    std::optional<HotKeyCombination> combination(const HotKeyName &name) const;
    // Records a combination for the name, or clears it (none); takes effect at once.
    void setCombination(const HotKeyName &name, std::optional<HotKeyCombination> combination);
    // Forgets what was recorded: the default applies again.
    void reset(const HotKeyName &name);
    void reset(const QList<HotKeyName> &names);

    // Names are enabled until disabled. A disabled name's combination is not held for it and its
    // streams get nothing.
    void enable(const HotKeyName &name);
    void disable(const HotKeyName &name);
    bool isEnabled(const HotKeyName &name) const;

    // Whether another program holds the combination of a name that a stream consumes.
    bool isTaken(const HotKeyName &name) const;
    // Whether another program holds a combination that a stream of that very combination consumes.
    bool isTaken(HotKeyCombination combination) const;
    // Asks the window system again for a combination another program held when it was last asked
    // (that program may have let go since); nothing for any other combination.
    void retry(HotKeyCombination combination);

    // The key events of a name (its current combination, following changes) or of one combination.
    std::unique_ptr<HotKeyStream> events(const HotKeyName &name);
    std::unique_ptr<HotKeyStream> events(HotKeyCombination combination);

    // Lets go of every global hot key until the returned object (and every other suspension) ends;
    // then what the streams need is held again. Reports of taken names stand meanwhile.
    std::unique_ptr<HotKeySuspension> suspend();
    bool isSuspended() const { return m_suspensions > 0; }

    // Until the returned object (and every other batch) ends, streams made or ended and retries
    // only mark what is wanted; at the end the grabber is asked once for the outcome. Inert once the
    // registry is gone.
    std::unique_ptr<HotKeyBatch> batch();

    // Whether the combination could be held now: the answer comes through `grabTested` (held when
    // it could be, taken when another program holds it, unavailable when the keyboard lacks a key
    // or modifier of it), possibly before this returns.
    void testGrab(HotKeyCombination combination);

    // The combination of a key the window system sent (for X, the keycode and modifier state of a
    // key press), by key position; none for a key without a key code.
    std::optional<HotKeyCombination> combinationOfKey(quint32 nativeKey, quint32 nativeModifiers) const;

Q_SIGNALS:
    // The name's combination was recorded, cleared or reset.
    void combinationChanged(const QString &name);
    void takenChanged(const QString &name, bool taken);
    void combinationTakenChanged(lumetra::HotKeyCombination combination, bool taken);
    void grabTested(lumetra::HotKeyCombination combination, lumetra::HotKeyGrabber::GrabState state);

private:
    friend class HotKeyStream;
    friend class HotKeySuspension;
    friend class HotKeyBatch;
    struct Consumer {
        HotKeyStream *stream = nullptr;
        std::optional<HotKeyName> name; // none for a stream of one combination
        HotKeyCombination combination;
    };

    std::unique_ptr<HotKeyStream> addConsumer(std::optional<HotKeyName> name, HotKeyCombination combination);
    void removeConsumer(HotKeyStream *stream);
    // The combination a consumer receives now; none while its name is disabled or cleared.
    std::optional<HotKeyCombination> wantedBy(const Consumer &consumer) const;
    void refresh();
    void retryPending();
    void updateTaken();
    void onGrabStateChanged(HotKeyCombination combination, HotKeyGrabber::GrabState state);
    void onKeyEvent(const HotKeyEvent &event, bool repeat);

    UserDefaults &m_defaults;
    std::unique_ptr<HotKeyGrabber> m_grabber;
    std::vector<Consumer> m_consumers;
    QSet<QString> m_disabled;
    QSet<HotKeyCombination> m_wanted;
    QSet<HotKeyCombination> m_grabbed; // what the grabber was last asked to hold
    int m_suspensions = 0;
    QHash<HotKeyCombination, HotKeyGrabber::GrabState> m_states;
    QSet<QString> m_taken;
    QSet<HotKeyCombination> m_takenCombinations;
    int m_batches = 0;
    bool m_refreshPending = false;
    QSet<HotKeyCombination> m_retries;     // asked for inside a batch
    QSet<HotKeyCombination> m_retrying;    // let go to be asked for again: their release report is no news
    QSet<HotKeyCombination> m_logged;      // combinations whose failure was logged already
    mutable QSet<QString> m_invalidLogged; // names whose stored combination was refused and logged
};

// Keeps the registry from holding any global hot key while it lives (see `suspend`).
class HotKeySuspension {
public:
    ~HotKeySuspension();
    HotKeySuspension(const HotKeySuspension &) = delete;
    HotKeySuspension &operator=(const HotKeySuspension &) = delete;

private:
    friend class GlobalHotKeyRegistry;
    explicit HotKeySuspension(GlobalHotKeyRegistry *registry) : m_registry(registry) {}
    QPointer<GlobalHotKeyRegistry> m_registry;
};

// Gathers the registry's grab changes while it lives (see `batch`).
class HotKeyBatch {
public:
    ~HotKeyBatch();
    HotKeyBatch(const HotKeyBatch &) = delete;
    HotKeyBatch &operator=(const HotKeyBatch &) = delete;

private:
    friend class GlobalHotKeyRegistry;
    explicit HotKeyBatch(GlobalHotKeyRegistry *registry) : m_registry(registry) {}
    QPointer<GlobalHotKeyRegistry> m_registry;
};

} // namespace lumetra
