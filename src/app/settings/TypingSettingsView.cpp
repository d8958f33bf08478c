/*
 * Lays out the typing settings: a delay box that writes straight to the stored defaults, a list of
 * applications kept by a model, and a permission section that mirrors another model. The
 * application list is redrawn whole when its model signals a change, and lookups of names start
 * only while the section is shown. User actions on the list and the permission go to the models,
 * and the widgets follow from the models' signals. The delay box has no model, so code that sets
 * it without storing blocks its signals.
 */
#include "app/settings/TypingSettingsView.h"

#include "app/settings/AppPickerButton.h"
#include "app/settings/KeycodeTypingAppsModel.h"
#include "app/settings/SettingsResetButton.h"
#include "app/tasks/WorkerPool.h"
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/TypingStatusViews.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/InterfaceStyle.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/PlainText.h"
#include "app/ui/SettingsSection.h"
#include "app/ui/SourceAppIcons.h"
#include "platform/settings/UserDefaults.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace lumetra {

namespace {

// The change handler and reset() both use this key, as they must write the same entry.
const QString kTypingIntervalKey = QStringLiteral("typingIntervalMilliseconds");
constexpr int kTypingDelayMaximum = 1000;
constexpr int kTypingDelayStep = 10;
constexpr int kKeycodeIconSize = 28;

// The delay control for assistive technology: a spin box whose value reads "<n> milliseconds".
class TypingDelayAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TypingDelayAccessible(TypingDelaySpinBox *box) : QAccessibleWidget(box, QAccessible::SpinBox) {}

    // QAccessibleWidget does not offer the value interface by itself; without this override
    // assistive technology could not find the value methods below.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return box()->accessibleValueText();
        return QAccessibleWidget::text(kind);
    }
    QVariant currentValue() const override { return box()->value(); }
    // QSpinBox clamps to its range and emits valueChanged, so a value set by assistive technology
    // is handled like a typed one: 5000 becomes 1000 and is then stored by the view.
    void setCurrentValue(const QVariant &value) override { box()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return box()->maximum(); }
    QVariant minimumValue() const override { return box()->minimum(); }
    QVariant minimumStepSize() const override { return box()->singleStep(); }

private:
    // The cast holds because the constructor accepts nothing but a TypingDelaySpinBox.
    TypingDelaySpinBox *box() const { return static_cast<TypingDelaySpinBox *>(widget()); }
};

QAccessibleInterface *typingDelayAccessible(const QString &className, QObject *object)
{
    // Qt asks installed factories about many classes and objects, so the name and the widget check
    // come before the cast; null leaves the object to another factory.
    if (className == QLatin1String(TypingDelaySpinBox::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new TypingDelayAccessible(static_cast<TypingDelaySpinBox *>(object));
    return nullptr;
}

void installTypingDelayAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(typingDelayAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

// A footer of several texts, 6 px apart, in the caption style.
QWidget *typingFooter(const QStringList &texts)
{
    auto *footer = new QWidget;
    auto *layout = new QVBoxLayout(footer);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(6);
    for (const QString &text : texts) {
        auto *label = new QLabel(text, footer);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        appearance::makeCaption(label, footer->palette());
        layout->addWidget(label);
    }
    return footer;
}

QCoro::Task<> openTypingHelpFromPage(QPointer<AccessibilityPermissionModel> permission, CancellationToken)
{
    // The guarded pointer covers a model destroyed before the coroutine gets to this check.
    if (permission)
        co_await permission->openAccessibilitySettings();
}

} // namespace

// Maps input to what may be stored, a whole number from 0 to 1000: -5 gives 0, 12.5 gives 13, 5000
// gives 1000. NaN and the infinities give nothing, so the caller keeps the old value.
std::optional<qint64> storedTypingDelay(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    if (value <= 0)
        return 0;
    // Limited before the conversion, because casting a double too large for qint64 is undefined
    // behaviour.
    return qint64(std::round(std::min(value, double(kTypingDelayMaximum))));
}

double shownTypingDelay(qint64 stored)
{
    return double(stored);
}

TypingDelaySpinBox::TypingDelaySpinBox(QWidget *parent) : QSpinBox(parent)
{
    // Installed before this box can be asked for its accessible interface, which Qt creates once
    // and keeps.
    installTypingDelayAccessible();
    setRange(0, kTypingDelayMaximum);
    setSingleStep(kTypingDelayStep);
    setGroupSeparatorShown(false);
    setAccessibleName(strings::text("Delay in milliseconds"));
    setToolTip(strings::text("0–1,000 milliseconds; adjust by 10 milliseconds"));
    // Depends on valueChanged, so a value set under a QSignalBlocker announces nothing.
    connect(this, &QSpinBox::valueChanged, this, [this] {
        QAccessibleValueChangeEvent event(this, value());
        QAccessible::updateAccessibility(&event);
    });
}

QString TypingDelaySpinBox::accessibleValueText() const
{
    return strings::text("%@ milliseconds").replace(QStringLiteral("%@"), QString::number(value()));
}

KeycodeTypingAppRow::KeycodeTypingAppRow(const SourceApp &app, SourceAppIcons *icons, const CancellationToken &lifetime,
                                         QWidget *parent)
    : QWidget(parent), m_app(app), m_name(new QLabel(this)),
      m_remove(new QPushButton(strings::interface("Remove"), this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Without an icon service the row draws one generic symbol of the same size, so the names line
    // up in either case.
    if (icons) {
        m_icon = new SourceAppIcon(*icons, lifetime, this);
        m_icon->setApp(app);
        m_icon->setFixedSize(kKeycodeIconSize, kKeycodeIconSize);
        layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    } else {
        auto *generic = new QLabel(this);
        generic->setPixmap(panel::symbolPixmap(QStringLiteral("app"), kKeycodeIconSize,
                                               panel::secondaryLabelColor(palette()), devicePixelRatioF()));
        generic->setFixedSize(kKeycodeIconSize, kKeycodeIconSize);
        layout->addWidget(generic, 0, Qt::AlignVCenter);
    }
    m_name->setTextFormat(Qt::PlainText);
    m_name->setText(app.name);
    // The id goes into the tooltip, which tells apart two apps of the same name.
    m_name->setToolTip(ui::plainToolTip(app.bundleID));
    // Ignored lets a long name take the space left over instead of widening the page; the minimum
    // of four average characters keeps some of it visible.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->setMinimumWidth(m_name->fontMetrics().averageCharWidth() * 4);
    layout->addWidget(m_name, 1);
    layout->addSpacing(8);
    m_remove->setAutoDefault(false);
    m_remove->setAccessibleName(strings::text("Remove %@ from keycode mode").replace(QStringLiteral("%@"), app.name));
    layout->addWidget(m_remove, 0, Qt::AlignVCenter);
    connect(m_remove, &QPushButton::clicked, this, &KeycodeTypingAppRow::removeRequested);
}

// Being a child of the section, this object is deleted with it, and connections made with `this`
// as context end then.
KeycodeTypingAppsSection::KeycodeTypingAppsSection(SettingsSection *section, KeycodeTypingAppsModel *model,
                                                   const SettingsPageServices &services,
                                                   const CancellationToken &lifetime)
    : QObject(section), m_section(section), m_model(model), m_icons(services.icons), m_lifetime(lifetime)
{
    // Without the pools (a window made without them) there is no picker to list applications on.
    if (services.pools) {
        m_picker = new AppPickerButton({services.pools->data, services.entries, services.icons, lifetime});
        // The model is the connection's context, so the lambda is dropped when the model is
        // destroyed.
        connect(m_picker, &AppPickerButton::appsChosen, model, [model](const QList<QString> &ids) { model->add(ids); });
        m_picker->setToolTip(strings::text("Add apps that use keycode typing"));
    }
    m_section->setHeader(strings::text("Keycode Mode"), m_picker);
    m_section->setFooterWidget(typingFooter(
        {strings::text("Remote desktop apps such as Remmina may interpret typed text as repeated “a” characters. "
                       "Keycode mode sends the physical keys and modifiers those apps expect."),
         strings::text("Uses this computer’s keyboard layout; the remote computer needs a matching layout. Emoji and "
                       "characters that require more than one key combination aren’t supported. If any character is "
                       "unsupported, nothing is typed.")}));

    connect(m_model, &KeycodeTypingAppsModel::bundleIDsChanged, this, [this] {
        // Redrawn first: the changed list shows at once, with the busy row where names are not
        // current, before the lookup begins.
        redraw();
        // The naming follows the list while the section is on screen.
        if (m_section->isVisible())
            startResolution();
    });
    connect(m_model, &KeycodeTypingAppsModel::appsChanged, this, &KeycodeTypingAppsSection::redraw);
    // A filter notices show and hide without subclassing the section; the naming starts and stops
    // with them.
    m_section->installEventFilter(this);
    // Fills the section before it is first shown; the lookup itself waits for the show event.
    redraw();
}

bool KeycodeTypingAppsSection::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_section) {
        if (event->type() == QEvent::Show)
            startResolution();
        else if (event->type() == QEvent::Hide)
            stopResolution();
    }
    return QObject::eventFilter(watched, event);
}

void KeycodeTypingAppsSection::startResolution()
{
    // The earlier lookup is cancelled before its handle is overwritten; afterwards there would be
    // no way left to stop it from here.
    m_resolution.cancel();
    ++m_resolutionsStarted;
    m_resolution = startJob(m_lifetime, &KeycodeTypingAppsSection::resolve, this);
}

void KeycodeTypingAppsSection::stopResolution()
{
    m_resolution.cancel();
}

QCoro::Task<> KeycodeTypingAppsSection::resolve(CancellationToken token)
{
    // The model outlives the section, and drops a result of a cancelled or outdated naming.
    KeycodeTypingAppsModel *model = m_model;
    co_await model->refreshApps(token);
}

void KeycodeTypingAppsSection::redraw()
{
    // The pointers below refer to widgets of the cleared rows, so they are reset here and set
    // again only by the branch that builds such a widget.
    m_section->clearRows();
    m_rows.clear();
    m_emptyState = nullptr;
    m_loading = nullptr;
    // The empty list is tested first, so it shows the empty state even while names are not
    // current; only a list with ids can show the busy row.
    if (m_model->bundleIDs().isEmpty()) {
        m_emptyState = new panel::EmptyStateWidget;
        m_emptyState->setSymbol(QStringLiteral("app.dashed"));
        m_emptyState->setTitle(strings::text("No Keycode Apps"));
        m_emptyState->setDescription(
            strings::text("Add apps that need physical keystrokes, such as remote desktop apps."));
        m_emptyState->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_section->addRow(m_emptyState);
    } else if (!m_model->appsAreCurrent()) {
        // The names are being looked up: a busy row in place of the list.
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 4, 0, 4);
        auto *busy = new QProgressBar(row);
        // A minimum and maximum of 0 make QProgressBar show motion without a percentage.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedWidth(80);
        busy->setAccessibleName(strings::text("Looking up apps…"));
        layout->addWidget(busy);
        m_loading = new QLabel(strings::text("Looking up apps…"), row);
        m_loading->setTextFormat(Qt::PlainText);
        QPalette secondary = m_loading->palette();
        secondary.setColor(QPalette::WindowText, panel::secondaryLabelColor(m_section->palette()));
        m_loading->setPalette(secondary);
        layout->addWidget(m_loading, 1);
        m_section->addRow(row);
    } else {
        KeycodeTypingAppsModel *model = m_model;
        for (const SourceApp &app : m_model->apps()) {
            const QString id = app.bundleID;
            auto *row = new KeycodeTypingAppRow(app, m_icons, m_lifetime);
            // The lambda keeps the model and the id, nothing of the row: removing the id can lead
            // back to redraw(), which clears this very row while its signal is being delivered.
            connect(row, &KeycodeTypingAppRow::removeRequested, model, [model, id] { model->remove(id); });
            m_section->addRow(row);
            m_rows.append(row);
        }
    }
    // Sent after each of the three states, so a listener can read the new widgets.
    Q_EMIT redrawn();
}

TypingSettingsView::TypingSettingsView(AccessibilityPermissionModel *permission, KeycodeTypingAppsModel *keycodeApps,
                                       qint64 typingInterval, UserDefaults &defaults,
                                       const SettingsPageServices &services, const CancellationToken &lifetime,
                                       QWidget *parent)
    : QWidget(parent), m_permission(permission), m_keycodeApps(keycodeApps), m_defaults(defaults), m_lifetime(lifetime),
      m_form(new SettingsForm(this)), m_delay(new TypingDelaySpinBox)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);

    // Type Text: the delay.
    SettingsSection *typeText = m_form->addSection(strings::interface("Type Text"));
    auto *delayContent = new QWidget;
    auto *delayLayout = new QHBoxLayout(delayContent);
    delayLayout->setContentsMargins(0, 0, 0, 0);
    delayLayout->setSpacing(6);
    {
        // Shown without writing: a stored value out of range shows clamped and stays stored.
        const QSignalBlocker quiet(m_delay);
        // A stored 5000 shows as 1000 and -5 as 0; the clamp is done in qint64, before the
        // narrowing to int could change a large number.
        m_delay->setValue(int(std::clamp<qint64>(typingInterval, 0, kTypingDelayMaximum)));
    }
    delayLayout->addWidget(m_delay, 0, Qt::AlignVCenter);
    auto *unit = new QLabel(strings::text("ms"), delayContent);
    unit->setForegroundRole(QPalette::PlaceholderText);
    delayLayout->addWidget(unit, 0, Qt::AlignVCenter);
    typeText->addRow(strings::text("Delay between characters"), delayContent);
    typeText->setFooterWidget(typingFooter(
        {strings::text("Type Text enters text as keystrokes, for fields that don’t accept paste."),
         strings::text("The delay applies to Type Text (Ctrl+Return) for selected clips and the clipboard shortcut. "
                       "Use 0 ms for no added delay. Press Escape to stop typing.")}));
    // Stores at each change, with no separate apply step. The box's range already limits the
    // value, so storedTypingDelay passes it on unchanged: 250 is stored as 250.
    connect(m_delay, &QSpinBox::valueChanged, this, [this](int value) {
        if (const std::optional<qint64> stored = storedTypingDelay(double(value)))
            m_defaults.setValue(kTypingIntervalKey, *stored);
    });

    // Keycode mode.
    m_keycode = new KeycodeTypingAppsSection(m_form->addSection(), keycodeApps, services, lifetime);

    // Permission, unless the page was made without the permission model (a window of a test).
    if (m_permission)
        makePermissionSection();

    m_form->setResetButton(new SettingsResetButton([this] { reset(); }));
}

void TypingSettingsView::makePermissionSection()
{
    m_permissionSection = m_form->addSection(strings::text("Typing into Other Apps"));
    auto *permissionContent = new QWidget;
    auto *permissionLayout = new QHBoxLayout(permissionContent);
    permissionLayout->setContentsMargins(0, 0, 0, 0);
    permissionLayout->setSpacing(10);
    m_status = new TypingStatusLabel(permissionContent);
    m_permissionButton = new QPushButton(strings::text("Typing Help…"), permissionContent);
    m_permissionButton->setAutoDefault(false);
    m_permissionButton->setToolTip(strings::text("Open typing help"));
    permissionLayout->addWidget(m_status, 0, Qt::AlignVCenter);
    permissionLayout->addWidget(m_permissionButton, 0, Qt::AlignVCenter);
    m_permissionSection->addRow(strings::text("In this session"), permissionContent);
    // The footer: why typing is not available and what to do, and the error.
    auto *footer = new QWidget;
    auto *footerLayout = new QVBoxLayout(footer);
    // In line with the footers' texts.
    footerLayout->setContentsMargins(4, 0, 4, 0);
    footerLayout->setSpacing(6);
    m_unavailable = new QLabel(footer);
    m_unavailable->setTextFormat(Qt::PlainText);
    m_unavailable->setWordWrap(true);
    appearance::makeCaption(m_unavailable, footer->palette());
    footerLayout->addWidget(m_unavailable);
    m_error = new TypingErrorLine(panel::styleFont(panel::TextStyle::caption), footer);
    footerLayout->addWidget(m_error);
    m_permissionSection->setFooterWidget(footer);
    connect(m_permissionButton, &QPushButton::clicked, this, &TypingSettingsView::permissionButtonClicked);
    // One slot serves four signals because showPermission() reads the whole state anew; which of
    // them came, or in what order, makes no difference.
    for (auto signal :
         {&AccessibilityPermissionModel::isEnabledChanged, &AccessibilityPermissionModel::operationChanged,
          &AccessibilityPermissionModel::settingsErrorChanged, &AccessibilityPermissionModel::isPresentedChanged})
        connect(m_permission, signal, this, &TypingSettingsView::showPermission);
    // Sets the first state, as the signals tell only of later changes.
    showPermission();
}

TypingErrorLine *TypingSettingsView::errorLine() const
{
    // isVisibleTo() asks whether the line itself is hidden within its section, so the answer holds
    // even when the page is not on screen.
    return m_error && m_error->isVisibleTo(m_permissionSection) ? m_error : nullptr;
}

QLabel *TypingSettingsView::unavailableLabel() const
{
    // The null check covers a page without the permission section.
    return m_unavailable && m_unavailable->isVisibleTo(m_permissionSection) ? m_unavailable : nullptr;
}

void TypingSettingsView::showPermission()
{
    const bool enabled = m_permission->isEnabled();
    const bool busy = m_permission->operation() != AccessibilityPermissionModel::Operation::idle;
    m_status->setEnabledStatus(enabled);
    m_unavailable->setText(enabled ? QString() : AccessibilityPermissionModel::unavailableText());
    m_unavailable->setVisible(!enabled);
    // The button rests while the model is busy, so a second click cannot start another opening.
    m_permissionButton->setEnabled(!busy);
    // While the typing window is open, the window shows the error.
    const std::optional<QString> &error = m_permission->settingsError();
    const bool showsError = error.has_value() && !m_permission->isPresented();
    m_error->setText(error.value_or(QString()), strings::text("Typing help error: "));
    m_error->setVisible(showsError);
}

void TypingSettingsView::permissionButtonClicked()
{
    // Runs to its end with the application, not the page; its failure shows as the model's error.
    startJob(m_lifetime, &openTypingHelpFromPage, QPointer<AccessibilityPermissionModel>(m_permission));
}

void TypingSettingsView::reset()
{
    // Written directly, because the box may not signal: a stored -5 already shows as 0, and
    // setting 0 again would change nothing.
    m_defaults.setValue(kTypingIntervalKey, qint64(0));
    {
        const QSignalBlocker quiet(m_delay);
        m_delay->setValue(0);
    }
    // The list needs no redraw here; the section follows the model's signal.
    m_keycodeApps->setBundleIDs(KeycodeTypingAppsModel::defaultBundleIDs());
}

void TypingSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Asked anew at each show, since the state may have changed while the page was away; changes
    // arrive through the signals connected in makePermissionSection().
    if (m_permission)
        m_permission->refresh();
}

} // namespace lumetra
