/*
 * Shows the update checker's state and passes the person's choices back to it. A toggle writes its
 * new value to the updater, then showFlags reads the flags back; the updater's change signals lead
 * to the same method, so both directions end in one redraw. Whether UpdatePreferences holds
 * toggles or a note is settled once, in its constructor. The updater and telemetry are held
 * through guarded pointers, so a click or toggle after their destruction skips the call.
 */
#include "app/settings/UpdateViews.h"

#include "app/settings/AppUpdater.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/InterfaceStyle.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace lumetra {

CheckForUpdatesButton::CheckForUpdatesButton(AppUpdater &updater, AppTelemetry &telemetry, QWidget *parent)
    : QPushButton(strings::text("Check for Updates…"), parent), m_updater(&updater), m_telemetry(&telemetry)
{
    // The signal below reports later changes, so the state at creation is set here.
    setEnabled(updater.canCheckForUpdates());
    connect(&updater, &AppUpdater::canCheckForUpdatesChanged, this, &QWidget::setEnabled);
    connect(this, &QPushButton::clicked, this, [this] {
        // Without consent the event is dropped; the check runs all the same.
        if (m_telemetry)
            m_telemetry->record(TelemetryEvent::updateCheck());
        if (m_updater)
            m_updater->checkForUpdates();
    });
}

UpdatePreferences::UpdatePreferences(AppUpdater &updater, QWidget *parent) : QWidget(parent), m_updater(&updater)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!updater.hasFeed()) {
        // Nothing to check or download: the note alone, no toggles that could never be used.
        m_note = new QLabel(strings::text("Updates are installed with your system’s package manager."), this);
        m_note->setWordWrap(true);
        m_note->setTextFormat(Qt::PlainText);
        appearance::makeCaption(m_note, palette());
        layout->addWidget(m_note);
        return;
    }
    m_checks = new QCheckBox(strings::text("Automatically Check for Updates"), this);
    m_downloads = new QCheckBox(strings::text("Automatically Download and Install Updates"), this);
    layout->addWidget(m_checks);
    layout->addWidget(m_downloads);

    connect(m_checks, &QCheckBox::toggled, this, [this](bool checked) {
        if (m_updater)
            m_updater->setAutomaticallyChecksForUpdates(checked);
        showFlags(); // the updater may have refused the value
    });
    connect(m_downloads, &QCheckBox::toggled, this, [this](bool checked) {
        if (m_updater)
            m_updater->setAutomaticallyDownloadsUpdates(checked);
        showFlags();
    });
    connect(&updater, &AppUpdater::automaticallyChecksForUpdatesChanged, this, &UpdatePreferences::showFlags);
    connect(&updater, &AppUpdater::automaticallyDownloadsUpdatesChanged, this, &UpdatePreferences::showFlags);
    connect(&updater, &AppUpdater::allowsAutomaticUpdatesChanged, this, &UpdatePreferences::showFlags);
    showFlags();
}

void UpdatePreferences::showFlags()
{
    // The toggles are null when there is no feed; if the updater has been destroyed, they keep
    // what they last showed.
    if (!m_updater || !m_checks)
        return;
    // setChecked emits toggled on a change, which would write to the updater and come back here.
    // Example: the person ticks a box, the updater keeps false, the box is unticked here, and no
    // second write follows. The blockers last until the method returns.
    const QSignalBlocker checksBlocker(m_checks);
    const QSignalBlocker downloadsBlocker(m_downloads);
    m_checks->setChecked(m_updater->automaticallyChecksForUpdates());
    m_downloads->setChecked(m_updater->automaticallyDownloadsUpdates());
    m_downloads->setEnabled(m_updater->allowsAutomaticUpdates());
}

void UpdatePreferences::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // makeCaption is given the palette of the moment, so it runs again when the palette or font
    // changes. With a feed there is no note to restyle.
    if (m_note && (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange))
        appearance::makeCaption(m_note, palette());
}

} // namespace lumetra
