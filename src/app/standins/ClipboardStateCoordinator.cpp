/*
 * Holds the panel's phase, its modal presentation and a reset counter, with signals for the first
 * two.
 */
#include "app/standins/ClipboardStateCoordinator.h"

namespace lumetra {

ClipboardStateCoordinator::ClipboardStateCoordinator(QObject *parent) : QObject(parent) {}

void ClipboardStateCoordinator::setPhase(const Phase &phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void ClipboardStateCoordinator::setPresentation(Presentation presentation)
{
    m_presentation = std::move(presentation);
    Q_EMIT presentationChanged();
}

void ClipboardStateCoordinator::reset()
{
    // Raised before setPhase, so a phaseChanged listener reads the new revision; it rises even
    // when the phase is already idle.
    ++m_revision;
    setPhase(Phase::of(Phase::Kind::idle));
}

} // namespace lumetra
