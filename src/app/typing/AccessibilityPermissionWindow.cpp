#include "app/typing/AccessibilityPermissionWindow.h"

#include "app/tasks/Job.h"
#include "app/tasks/RunBlocking.h"
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/TypingStatusViews.h"
#include "app/ui/AppIcon.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"
#include "platform/desktop/DesktopHandoff.h"
#include "platform/support/LogCategories.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace lumetra {

namespace {

constexpr int kPermissionIconSize = 64;
constexpr int kPermissionMargin = 24;
constexpr int kHelpSymbolSize = 17;

QString permissionTitle(bool enabled)
{
    return enabled ? strings::text("Accessibility Is Enabled") : strings::text("Allow Accessibility Access");
}

// Why typing is not possible in this session and what to do, before and after the person opened
// the typing help.
QString permissionExplanation(bool enabled, bool startedSetup)
{
    if (enabled)
        return strings::text("Lumetra can type into other apps in this session. Use Type Text in your text field.");
    if (AccessibilityPermissionModel::isWaylandSession()) {
        return startedSetup ? strings::text("Apps of a Wayland session don’t receive the keys Lumetra types. After "
                                            "logging in to an X11 session, restart Lumetra if it still can’t type.")
                            : strings::text("Apps of a Wayland session don’t receive the keys Lumetra types. Log in "
                                            "to an X11 session to type clipboard text into other apps.");
    }
    return startedSetup ? strings::text("This X server lacks the XTest extension Lumetra types with. After logging in "
                                        "to an X11 session that has it, restart Lumetra if it still can’t type.")
                        : strings::text("This X server lacks the XTest extension Lumetra types with. Log in to an "
                                        "X11 session that has it to type clipboard text into other apps.");
}

QLabel *permissionText(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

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

QCoro::Task<> runOpenTypingHelp(QPointer<AccessibilityPermissionModel> permission, CancellationToken)
{
    if (permission)
        co_await permission->openAccessibilitySettings();
}

} // namespace

AccessibilityPermissionExplanation::AccessibilityPermissionExplanation(AccessibilityPermissionModel *permission,
                                                                       Services services, QWidget *parent)
    : QWidget(parent), m_permission(permission), m_services(std::move(services))
{
    setWindowTitle(strings::text("Accessibility Access"));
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
    m_icon->setPixmap(applicationIcon().pixmap(QSize(kPermissionIconSize, kPermissionIconSize), devicePixelRatioF()));
    m_title = permissionText(QString(), panel::systemFont(17, QFont::DemiBold), this);
    m_title->setAccessibleDescription(strings::text("Heading"));
    m_explanation = permissionText(QString(), panel::styleFont(panel::TextStyle::callout), this);
    m_status = new TypingStatusLabel(this);
    QFont linkFont = panel::styleFont(panel::TextStyle::callout);
    linkFont.setWeight(QFont::Medium);
    m_link = new QPushButton(strings::text("Typing help"), this);
    m_link->setFlat(true);
    m_link->setFont(linkFont);
    m_link->setCursor(Qt::PointingHandCursor);
    m_link->setAutoDefault(false);
    m_link->setToolTip(strings::text("Open typing help"));
    m_link->setAccessibleName(strings::text("Open typing help"));
    for (QLabel *label : {m_title, m_explanation})
        label->setAlignment(Qt::AlignHCenter);
    status->addWidget(m_icon, 0, Qt::AlignHCenter);
    status->addWidget(m_title);
    status->addWidget(m_explanation);
    status->addWidget(m_status, 0, Qt::AlignHCenter);
    status->addSpacing(4);
    status->addWidget(m_link, 0, Qt::AlignHCenter);
    status->addSpacing(4);
    layout->addLayout(status);

    // The error line.
    m_error = new TypingErrorLine(panel::styleFont(panel::TextStyle::callout), this);
    layout->addWidget(m_error);

    // The button row.
    m_row = new QWidget(this);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_help = new QToolButton(m_row);
    m_help->setAutoRaise(true);
    m_help->setIconSize(QSize(kHelpSymbolSize, kHelpSymbolSize));
    m_help->setToolTip(strings::text("Accessibility setup help"));
    m_help->setAccessibleName(strings::text("Accessibility setup help"));
    m_notNow = new QPushButton(strings::text("Not Now"), m_row);
    m_notNow->setAutoDefault(false);
    m_primary = new QPushButton(m_row);
    m_primary->setAutoDefault(false);
    m_primary->setDefault(true);
    m_restarting = new QWidget(m_row);
    auto *restarting = new QHBoxLayout(m_restarting);
    restarting->setContentsMargins(0, 0, 0, 0);
    restarting->setSpacing(6);
    m_restartingBar = new QProgressBar(m_restarting);
    m_restartingBar->setRange(0, 0);
    m_restartingBar->setTextVisible(false);
    m_restartingBar->setFixedSize(48, 10);
    m_restartingLabel = new QLabel(strings::text("Restarting…"), m_restarting);
    m_restartingLabel->setForegroundRole(QPalette::PlaceholderText);
    restarting->addWidget(m_restartingBar, 0, Qt::AlignVCenter);
    restarting->addWidget(m_restartingLabel, 0, Qt::AlignVCenter);
    row->addWidget(m_help, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_notNow, 0, Qt::AlignVCenter);
    row->addWidget(m_primary, 0, Qt::AlignVCenter);
    row->addWidget(m_restarting, 0, Qt::AlignVCenter);
    layout->addWidget(m_row);

    connect(m_link, &QPushButton::clicked, this, &AccessibilityPermissionExplanation::linkClicked);
    connect(m_help, &QToolButton::clicked, this, [this] { setShowsHelp(!showsHelp()); });
    connect(m_notNow, &QPushButton::clicked, this, [this] { m_permission->setPresented(false); });
    connect(m_primary, &QPushButton::clicked, this, &AccessibilityPermissionExplanation::primaryClicked);
    for (auto signal :
         {&AccessibilityPermissionModel::isEnabledChanged, &AccessibilityPermissionModel::hasStartedSetupChanged,
          &AccessibilityPermissionModel::operationChanged, &AccessibilityPermissionModel::settingsErrorChanged})
        connect(m_permission, signal, this, &AccessibilityPermissionExplanation::follow);
    restyle();
    follow();
}

AccessibilityPermissionExplanation::~AccessibilityPermissionExplanation()
{
    delete m_popup.data();
}

bool AccessibilityPermissionExplanation::isBusy() const
{
    return m_permission->operation() != AccessibilityPermissionModel::Operation::idle;
}

bool AccessibilityPermissionExplanation::showsHelp() const
{
    return m_popup && m_popup->isVisible();
}

TypingErrorLine *AccessibilityPermissionExplanation::errorLine() const
{
    return m_error->isVisibleTo(this) ? m_error : nullptr;
}

QPushButton *AccessibilityPermissionExplanation::primaryButton() const
{
    return m_primary->isVisibleTo(m_row) ? m_primary : nullptr;
}

void AccessibilityPermissionExplanation::setShowsHelp(bool shows)
{
    if (!shows) {
        if (m_popup)
            m_popup->hide();
        return;
    }
    if (isBusy() || showsHelp())
        return;
    if (!m_popup) {
        m_popup = new QFrame(this, Qt::Popup);
        m_popup->setFrameShape(QFrame::StyledPanel);
        m_popup->setFixedWidth(helpWidth);
        auto *layout = new QVBoxLayout(m_popup);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(12);
        const QFont callout = panel::styleFont(panel::TextStyle::callout);
        layout->addWidget(permissionText(strings::text("Enable Accessibility access"),
                                         panel::styleFont(panel::TextStyle::headline), m_popup));
        layout->addWidget(
            permissionText(strings::text("Log out and choose an X11 session at the login screen."), callout, m_popup));
        layout->addWidget(permissionText(
            strings::text("Lumetra also needs the X server’s XTest extension; most X11 sessions have it."), callout,
            m_popup));
        m_showInFileManager = new QPushButton(strings::text("Show Lumetra in File Manager"), m_popup);
        m_showInFileManager->setAutoDefault(false);
        m_showInFileManager->setEnabled(bool(m_services.desktop) && m_services.pool);
        connect(m_showInFileManager, &QPushButton::clicked, this,
                &AccessibilityPermissionExplanation::showInFileManager);
        layout->addWidget(m_showInFileManager, 0, Qt::AlignLeft);
        QLabel *restart = permissionText(
            strings::text("Restarting keeps your history and snippets. Then use Type Text again in your text field."),
            callout, m_popup);
        restart->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(restart);
    }
    m_popup->setFixedHeight(m_popup->layout()->totalHeightForWidth(helpWidth));
    m_popup->move(m_help->mapToGlobal(QPoint(0, m_help->height() + 4)));
    m_popup->show();
}

void AccessibilityPermissionExplanation::showInFileManager()
{
    setShowsHelp(false);
    if (!m_services.desktop || !m_services.pool)
        return;
    // Runs to its end with the application, whether or not the window stays.
    startJob(m_services.lifetime, &AccessibilityPermissionExplanation::askFileManager, this);
}

QCoro::Task<> AccessibilityPermissionExplanation::askFileManager(CancellationToken token)
{
    const QPointer<AccessibilityPermissionExplanation> self(this);
    const QUrl executable = QUrl::fromLocalFile(QCoreApplication::applicationFilePath());
    try {
        co_await runBlocking(*m_services.pool, token, [desktop = m_services.desktop, executable](std::stop_token stop) {
            desktop->showInFileManager({executable}, stop);
        });
    } catch (const OperationCancelled &) {
    } catch (const std::exception &error) {
        qCWarning(appLog()).noquote() << "Could not show Lumetra in the file manager:" << error.what();
    }
    if (self)
        Q_EMIT fileManagerAsked();
}

void AccessibilityPermissionExplanation::linkClicked()
{
    if (!m_permission->isEnabled() && !m_permission->hasStartedSetup())
        startJob(m_services.lifetime, &runPermissionRequest, QPointer<AccessibilityPermissionModel>(m_permission));
    else
        startJob(m_services.lifetime, &runOpenTypingHelp, QPointer<AccessibilityPermissionModel>(m_permission));
}

void AccessibilityPermissionExplanation::primaryClicked()
{
    const QPointer<AccessibilityPermissionModel> permission(m_permission);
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
    m_link->setEnabled(!busy);
    m_row->setEnabled(!busy);
    if (busy)
        setShowsHelp(false);

    const bool restarting = operation == AccessibilityPermissionModel::Operation::restarting;
    m_restarting->setVisible(restarting);
    m_primary->setVisible(!restarting);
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
    m_error->setText(error.value_or(QString()), strings::text("Accessibility setup error: "));
    m_error->setVisible(error.has_value());
    fitHeight();
}

void AccessibilityPermissionExplanation::fitHeight()
{
    setFixedHeight(layout()->totalHeightForWidth(windowWidth));
}

void AccessibilityPermissionExplanation::restyle()
{
    const QPalette &base = palette();
    m_explanation->setForegroundRole(QPalette::PlaceholderText);
    m_help->setIcon(QIcon(panel::symbolPixmap(QStringLiteral("questionmark.circle"), kHelpSymbolSize,
                                              panel::secondaryLabelColor(base), devicePixelRatioF())));
    QPalette link = m_link->palette();
    link.setColor(QPalette::ButtonText, base.color(QPalette::Link));
    m_link->setPalette(link);
}

void AccessibilityPermissionExplanation::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Not while the window is being made (its own background role changes its palette).
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && m_link)
        restyle();
}

void AccessibilityPermissionExplanation::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_permission->refresh();
    fitHeight();
}

void AccessibilityPermissionExplanation::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Gone from the screen (not minimised): the next presentation opens it again.
    if (!event->spontaneous()) {
        setShowsHelp(false);
        m_permission->setPresented(false);
    }
}

void AccessibilityPermissionExplanation::closeEvent(QCloseEvent *event)
{
    if (isBusy()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void AccessibilityPermissionExplanation::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_Escape:
            if (!isBusy())
                m_permission->setPresented(false);
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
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
