/*
 * Draws the permission model's state and turns clicks and keys into calls on it. Nearly all
 * display logic sits in one function, follow, which runs once at construction and then on each of
 * four model signals, rewriting texts, visibility and height from the model's current values.
 * Input goes the other way: the primary button starts a coroutine job under the application's
 * lifetime token, while dismissal only clears the model's presented flag. The window keeps no
 * state of its own about the operation, so whether it is busy is read from the model each time.
 */
#include "app/typing/AccessibilityPermissionWindow.h"

#include "app/tasks/Job.h"
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/TypingStatusViews.h"
#include "app/ui/AppIcon.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"

#include <QCloseEvent>
#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumetra {

namespace {

constexpr int kPermissionIconSize = 64;
constexpr int kPermissionMargin = 24;

QString permissionTitle(bool enabled)
{
    return enabled ? strings::text("Typing Is Available") : strings::text("Typing Isn’t Available Here");
}

// Whether Lumetra can type here, else why not and what to do, before and after the person opened
// the typing help.
QString permissionExplanation(bool enabled, bool startedSetup)
{
    if (enabled)
        return strings::text("Lumetra can type into other apps in this session. Use Type Text in your text field.");
    const QString reason = AccessibilityPermissionModel::unavailableText();
    // Before setup has started only the reason is shown; the restart hint joins it when the
    // primary button turns into "Restart Lumetra".
    if (!startedSetup)
        return reason;
    return reason + QLatin1Char(' ') +
           strings::text("If Lumetra still can’t type after you logged in to an X11 session, restart it.");
}

QLabel *permissionText(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // QLabel otherwise guesses the format and could read markup in the text; this shows it
    // literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

// The QPointer is taken by value and so lives in the coroutine frame; a model that is gone by then
// makes the job a no-op. The token is not passed on: requestAccess gets its default stop token,
// which never reports a stop.
QCoro::Task<> runPermissionRequest(QPointer<AccessibilityPermissionModel> permission, CancellationToken)
{
    if (permission)
        co_await permission->requestAccess();
}

QCoro::Task<> runPermissionRestart(QPointer<AccessibilityPermissionModel> permission, CancellationToken)
{
    if (permission)
        co_await permission->restart();
}

} // namespace

AccessibilityPermissionExplanation::AccessibilityPermissionExplanation(AccessibilityPermissionModel *permission,
                                                                       Services services, QWidget *parent)
    : QWidget(parent), m_permission(permission), m_services(std::move(services))
{
    setWindowTitle(strings::text("Typing into Other Apps"));
    setWindowIcon(applicationIcon());
    setFixedWidth(windowWidth);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPermissionMargin, kPermissionMargin, kPermissionMargin, kPermissionMargin);
    layout->setSpacing(24);

    // The status block.
    auto *status = new QVBoxLayout;
    status->setSpacing(12);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setAccessibleName(QString());
    // The size is in logical pixels: at a device pixel ratio of 2, 64 asks for a 128 pixel image,
    // which keeps the icon sharp.
    m_icon->setPixmap(applicationIcon().pixmap(QSize(kPermissionIconSize, kPermissionIconSize), devicePixelRatioF()));
    m_title = permissionText(QString(), panel::systemFont(17, QFont::DemiBold), this);
    m_title->setAccessibleDescription(strings::text("Heading"));
    m_explanation = permissionText(QString(), panel::styleFont(panel::TextStyle::callout), this);
    m_status = new TypingStatusLabel(this);
    for (QLabel *label : {m_title, m_explanation})
        label->setAlignment(Qt::AlignHCenter);
    status->addWidget(m_icon, 0, Qt::AlignHCenter);
    status->addWidget(m_title);
    status->addWidget(m_explanation);
    status->addWidget(m_status, 0, Qt::AlignHCenter);
    layout->addLayout(status);

    // The error line.
    m_error = new TypingErrorLine(panel::styleFont(panel::TextStyle::callout), this);
    layout->addWidget(m_error);

    // The button row.
    m_row = new QWidget(this);
    // Both buttons and the busy block are children of m_row, so disabling that one widget disables
    // them together.
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_notNow = new QPushButton(strings::text("Not Now"), m_row);
    m_notNow->setAutoDefault(false);
    m_primary = new QPushButton(m_row);
    m_primary->setAutoDefault(false);
    // Qt lets Return press a default button only inside a QDialog. This is a plain QWidget, so
    // keyPressEvent does the pressing.
    m_primary->setDefault(true);
    m_restarting = new QWidget(m_row);
    auto *restarting = new QHBoxLayout(m_restarting);
    restarting->setContentsMargins(0, 0, 0, 0);
    restarting->setSpacing(6);
    m_restartingBar = new QProgressBar(m_restarting);
    // An empty range makes QProgressBar show a busy indicator instead of a percentage.
    m_restartingBar->setRange(0, 0);
    m_restartingBar->setTextVisible(false);
    m_restartingBar->setFixedSize(48, 10);
    m_restartingLabel = new QLabel(strings::text("Restarting…"), m_restarting);
    m_restartingLabel->setForegroundRole(QPalette::PlaceholderText);
    restarting->addWidget(m_restartingBar, 0, Qt::AlignVCenter);
    restarting->addWidget(m_restartingLabel, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_notNow, 0, Qt::AlignVCenter);
    row->addWidget(m_primary, 0, Qt::AlignVCenter);
    row->addWidget(m_restarting, 0, Qt::AlignVCenter);
    layout->addWidget(m_row);

    connect(m_notNow, &QPushButton::clicked, this, [this] { m_permission->setPresented(false); });
    connect(m_primary, &QPushButton::clicked, this, &AccessibilityPermissionExplanation::primaryClicked);
    // The loop works because these signals share one member pointer type. isPresentedChanged is
    // left out: this window does not hide itself when the flag changes.
    for (auto signal :
         {&AccessibilityPermissionModel::isEnabledChanged, &AccessibilityPermissionModel::hasStartedSetupChanged,
          &AccessibilityPermissionModel::operationChanged, &AccessibilityPermissionModel::settingsErrorChanged})
        connect(m_permission, signal, this, &AccessibilityPermissionExplanation::follow);
    restyle();
    // The title, explanation and primary button were made without text; this first call fills
    // them.
    follow();
}

bool AccessibilityPermissionExplanation::isBusy() const
{
    return m_permission->operation() != AccessibilityPermissionModel::Operation::idle;
}

TypingErrorLine *AccessibilityPermissionExplanation::errorLine() const
{
    // Visibility is asked relative to the window, so the answer is right even before the window is
    // shown, when isVisible would be false.
    return m_error->isVisibleTo(this) ? m_error : nullptr;
}

QPushButton *AccessibilityPermissionExplanation::primaryButton() const
{
    return m_primary->isVisibleTo(m_row) ? m_primary : nullptr;
}

void AccessibilityPermissionExplanation::primaryClicked()
{
    const QPointer<AccessibilityPermissionModel> permission(m_permission);
    // The same flag picks the button's text in follow, so the action matches the label. The jobs
    // get a QPointer because they can outlive this window.
    if (m_permission->hasStartedSetup())
        startJob(m_services.lifetime, &runPermissionRestart, permission);
    else
        startJob(m_services.lifetime, &runPermissionRequest, permission);
}

void AccessibilityPermissionExplanation::follow()
{
    const bool enabled = m_permission->isEnabled();
    const bool started = m_permission->hasStartedSetup();
    const AccessibilityPermissionModel::Operation operation = m_permission->operation();
    const bool busy = isBusy();
    m_title->setText(permissionTitle(enabled));
    m_explanation->setText(permissionExplanation(enabled, started));
    m_status->setEnabledStatus(enabled);
    m_row->setEnabled(!busy);

    const bool restarting = operation == AccessibilityPermissionModel::Operation::restarting;
    m_restarting->setVisible(restarting);
    m_primary->setVisible(!restarting);
    // Tested before the requesting case on purpose. During a first request the button reads
    // "Opening…" while needsFirstRequest is pending; once requestAccess marks setup as started it
    // reads "Restart Lumetra", still disabled until the model is idle again.
    if (started) {
        m_primary->setText(strings::text("Restart Lumetra"));
        m_primary->setToolTip(QString());
        m_primary->setAccessibleName(m_primary->text());
    } else if (operation == AccessibilityPermissionModel::Operation::requesting) {
        m_primary->setText(strings::text("Opening…"));
        m_primary->setToolTip(QString());
        m_primary->setAccessibleName(m_primary->text());
    } else {
        m_primary->setText(strings::text("Open Typing Help…"));
        m_primary->setToolTip(strings::text("Open typing help"));
        m_primary->setAccessibleName(strings::text("Open typing help"));
    }

    const std::optional<QString> &error = m_permission->settingsError();
    m_error->setText(error.value_or(QString()), strings::text("Typing help error: "));
    // Visibility has to be settled before fitHeight, because the layout leaves hidden widgets out
    // of its height.
    m_error->setVisible(error.has_value());
    fitHeight();
}

void AccessibilityPermissionExplanation::fitHeight()
{
    // The wrapped labels need more height the narrower they are. At 460 px, less 24 px margin on
    // each side, 412 px remain for the text.
    setFixedHeight(layout()->totalHeightForWidth(windowWidth));
}

void AccessibilityPermissionExplanation::restyle()
{
    m_explanation->setForegroundRole(QPalette::PlaceholderText);
}

void AccessibilityPermissionExplanation::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Not while the window is being made (its own background role changes its palette).
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && m_explanation)
        restyle();
}

void AccessibilityPermissionExplanation::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_permission->refresh();
    // Needed besides follow, which does not run when refresh finds the answer unchanged.
    fitHeight();
}

// After "Not Now" or Escape the flag is already false, so setPresented returns without a signal.
void AccessibilityPermissionExplanation::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Gone from the screen (not minimised): the next presentation opens it again.
    if (!event->spontaneous())
        m_permission->setPresented(false);
}

void AccessibilityPermissionExplanation::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open. When the close goes through, the window is hidden
    // and hideEvent ends the presentation.
    if (isBusy()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void AccessibilityPermissionExplanation::keyPressEvent(QKeyEvent *event)
{
    // Enter on the number pad arrives with KeypadModifier, so it is let through; combinations such
    // as Shift+Return go to the base class.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_Escape:
            if (!isBusy())
                m_permission->setPresented(false);
            // Accepted even while busy, so the key does not travel on to a parent widget.
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // primaryButton is null while restarting, and a disabled row blocks the press while
            // requesting.
            if (QPushButton *primary = primaryButton(); primary && primary->isEnabled() && m_row->isEnabled())
                primary->click();
            event->accept();
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

} // namespace lumetra
