#pragma once
// Stand-in for the clipboard panel's single-job gate, until the clipboard model brings the real
// one: what the panel is doing (the phase), which modal presentation is up, and the count of resets.
// It runs no job yet.
//
// Threading: GUI thread only.
#include "app/clipboard/ClipboardItemAction.h"

#include <QObject>
#include <QString>

namespace lumetra {

class ClipboardStateCoordinator : public QObject {
    Q_OBJECT

public:
    // What the panel is doing: running an item action, or one of the other cases.
    struct Phase {
        enum class Kind { performing, idle, loading, authenticating, authenticatingInline };
        Kind kind = Kind::idle;
        // The action being run; meaningful only for `performing`.
        ClipboardItemAction action = ClipboardItemAction::copy;

        static Phase performing(ClipboardItemAction action) { return {Kind::performing, action}; }
        static Phase of(Kind kind) { return {kind, ClipboardItemAction::copy}; }
        bool operator==(const Phase &other) const
        {
            return kind == other.kind && (kind != Kind::performing || action == other.action);
        }
    };

    // The one modal presentation on screen. Only the error carries its text here.
    struct Presentation {
        enum class Kind { info, sharing, exporting, reveal, quickLook, deleteSnippet, error, none };
        Kind kind = Kind::none;
        // The sentence of an error.
        QString message;

        static Presentation error(QString message) { return {Kind::error, std::move(message)}; }
        static Presentation of(Kind kind) { return {kind, QString()}; }
    };

    // Idle, nothing presented, revision 0.
    explicit ClipboardStateCoordinator(QObject *parent = nullptr);

    const Phase &phase() const { return m_phase; }
    // Notifies only when the phase changes.
    void setPhase(const Phase &phase);
    const Presentation &presentation() const { return m_presentation; }
    // Every write notifies.
    void setPresentation(Presentation presentation);
    // The number of resets so far.
    qint64 revision() const { return m_revision; }

    // Counts a reset and returns to idle; the presentation stays.
    void reset();

Q_SIGNALS:
    void phaseChanged();
    void presentationChanged();

private:
    Phase m_phase;
    Presentation m_presentation;
    qint64 m_revision = 0;
};

} // namespace lumetra
