/*
 * Builds the rows that show a content rule or an application's rule, each with a picker of
 * recording modes. The rows store nothing themselves: a choice or a removal leaves as a signal,
 * and the owner answers by calling showMode(). An application row starts as a bare widget holding
 * its mode and installed flag, and build() turns these into controls once. Visibility, focus, the
 * control accessors and assistive technology all lead to build(), so the installed flag must be
 * set before any of them.
 */
#include "app/settings/RecordingRulesRows.h"

#include "app/ui/InterfaceStrings.h"
#include "app/ui/InterfaceStyle.h"
#include "app/ui/PlainText.h"
#include "app/ui/SourceAppIcons.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace lumetra {

namespace {

constexpr int kAppRowIconSize = 28;

// An application's name on one line (line breaks shown as spaces): elided at the end when the row is
// too narrow; text() keeps the whole name.
class AppNameLabel : public QLabel {
public:
    explicit AppNameLabel(QWidget *parent) : QLabel(parent) {}

    // Measures the joined line, not the text with its breaks, so the height is always that of one
    // line.
    QSize sizeHint() const override
    {
        return QSize(fontMetrics().horizontalAdvance(line()), fontMetrics().height()).grownBy(contentsMargins());
    }
    // Four average characters are enough because paintEvent() elides whatever does not fit.
    QSize minimumSizeHint() const override { return {fontMetrics().averageCharWidth() * 4, sizeHint().height()}; }

protected:
    // Drawn by hand because QLabel clips long text and does not elide it. The elision is worked
    // out from the current width at each paint, so a resize needs no stored state.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(line(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, int(Qt::AlignLeft | Qt::AlignVCenter), palette(), isEnabled(), shown,
                              foregroundRole());
    }

private:
    // Works on a copy, so "Mail\nBeta" is measured and drawn as "Mail Beta" while text() still
    // returns it with the break.
    QString line() const
    {
        QString shown = text();
        shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return shown;
    }
};

QString removeAppRuleTitle()
{
    return strings::text("Remove App Rule");
}

// The row for assistive technology: a group named after the application, holding its parts, with
// the action "Remove App Rule".
class AppRecordingRowAccessible : public QAccessibleWidget {
public:
    explicit AppRecordingRowAccessible(AppRecordingSettingsRow *row) : QAccessibleWidget(row, QAccessible::Grouping) {}

    // The row sets no accessible name of its own, so the name is answered here and other kinds of
    // text come from the base class.
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return row()->app().name;
        return QAccessibleWidget::text(kind);
    }
    // Its parts are made when asked for.
    int childCount() const override
    {
        // Called only for its side effect: it builds the row, and without that the count would
        // miss the controls of a row not yet seen.
        row()->picker();
        return QAccessibleWidget::childCount();
    }
    QAccessibleInterface *child(int index) const override
    {
        // Builds here too, since a child may be asked for by index before anyone has asked for the
        // count.
        row()->picker();
        return QAccessibleWidget::child(index);
    }
    // The name offered here and the one doAction() compares with come from the same function, so
    // they match in any interface language.
    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << removeAppRuleTitle(); }
    void doAction(const QString &name) override
    {
        if (name == removeAppRuleTitle())
            row()->remove();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    // The cast holds because the constructor accepts no other kind of widget.
    AppRecordingSettingsRow *row() const { return static_cast<AppRecordingSettingsRow *>(widget()); }
};

// Qt offers each class name to the installed factories in turn; returning null for other classes
// leaves those objects to the remaining factories and Qt's own interfaces.
QAccessibleInterface *appRecordingRowAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(AppRecordingSettingsRow::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new AppRecordingRowAccessible(static_cast<AppRecordingSettingsRow *>(object));
    return nullptr;
}

void installAppRecordingRowAccessible()
{
    // The initialiser of a function's static runs once, so the factory is installed by the first
    // row and later rows skip it.
    static const bool installed = [] {
        QAccessible::installFactory(appRecordingRowAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

RecordingModePicker::RecordingModePicker(const QString &title, bool allowsNormal, QWidget *parent) : QComboBox(parent)
{
    for (const RecordingMode mode : allRecordingModes()) {
        if (mode == RecordingMode::normal && !allowsNormal)
            continue;
        // The mode travels as item data because positions differ between pickers: leaving out
        // normal moves the modes after it up by one index.
        addItem(entryTitle(mode), QVariant::fromValue(mode));
    }
    setAccessibleName(title);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Only a choice of the user's is reported; showing a mode is not a choice.
    connect(this, &QComboBox::activated, this,
            [this](int index) { Q_EMIT modeChosen(itemData(index).value<RecordingMode>()); });
}

RecordingMode RecordingModePicker::mode() const
{
    // With no item shown the data is invalid and this yields the enum's zero value, which cannot
    // be told apart from a chosen mode.
    return currentData().value<RecordingMode>();
}

void RecordingModePicker::showMode(RecordingMode mode)
{
    // findData() gives -1 for a mode not offered, such as normal in an application row, and index
    // -1 clears the selection. Setting the index does not emit activated, so modeChosen stays
    // silent.
    setCurrentIndex(findData(QVariant::fromValue(mode)));
}

QList<RecordingMode> RecordingModePicker::offeredModes() const
{
    QList<RecordingMode> modes;
    for (int index = 0; index < count(); ++index)
        modes.append(itemData(index).value<RecordingMode>());
    return modes;
}

QString RecordingModePicker::entryTitle(RecordingMode mode)
{
    // There is no default label, so a compiler can warn when a new mode lacks a title here.
    switch (mode) {
    case RecordingMode::normal:
        return strings::text("Save Normally");
    case RecordingMode::secure:
        return strings::text("Save as Secure");
    case RecordingMode::ignore:
        return strings::text("Ignore");
    }
    return {};
}

// The same title serves as the visible label and as the picker's accessible name. Until showMode()
// is called, the picker shows its first item.
ContentRecordingSettingsRow::ContentRecordingSettingsRow(ContentRecordingRule rule, QWidget *parent)
    : QWidget(parent), m_rule(rule), m_picker(new RecordingModePicker(title(rule), true, this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *titleLabel = new QLabel(title(rule), this);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    // No label is made for an empty subtitle, as it would still add the layout's spacing below the
    // title.
    if (const QString sub = subtitle(rule); !sub.isEmpty()) {
        auto *subtitleLabel = new QLabel(sub, this);
        subtitleLabel->setTextFormat(Qt::PlainText);
        subtitleLabel->setWordWrap(true);
        appearance::makeCaption(subtitleLabel, palette());
        subtitleLabel->setObjectName(QStringLiteral("subtitle"));
        texts->addWidget(subtitleLabel);
    }
    // The stretch gives all spare width to the texts, so the picker keeps its own size at the far
    // edge.
    layout->addLayout(texts, 1);
    layout->addSpacing(12);
    layout->addWidget(m_picker, 0, Qt::AlignVCenter);
}

QString ContentRecordingSettingsRow::title(ContentRecordingRule rule)
{
    switch (rule) {
    case ContentRecordingRule::universalClipboard:
        return strings::text("Copies from other devices");
    case ContentRecordingRule::sensitive:
        return strings::text("Marked as sensitive");
    case ContentRecordingRule::automaticallyGenerated:
        return strings::text("Marked as automatically generated");
    }
    return {};
}

QString ContentRecordingSettingsRow::subtitle(ContentRecordingRule rule)
{
    if (rule == ContentRecordingRule::universalClipboard)
        return strings::text("Copies the copying app marks as coming from another device.");
    return {};
}

AppRecordingSettingsRow::AppRecordingSettingsRow(const SourceApp &app, SourceAppIcons &icons,
                                                 const CancellationToken &lifetime, QWidget *parent)
    : QWidget(parent), m_app(app), m_icons(icons), m_lifetime(lifetime),
      m_removeAction(new QAction(removeAppRuleTitle(), this))
{
    installAppRecordingRowAccessible();
    // Makes Qt send the hover events from which event() keeps m_hovered.
    setAttribute(Qt::WA_Hover);
    // Until its controls are made, Tab stops on the row, which makes them and hands the focus on.
    setFocusPolicy(Qt::TabFocus);
    // The menu is made from the widget's actions, and this action exists from the start, so a rule
    // can be removed from a row whose controls are not built.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    addAction(m_removeAction);
    connect(m_removeAction, &QAction::triggered, this, &AppRecordingSettingsRow::remove);
}

// m_picker doubles as the built flag and is set before the parts are shown and laid out, so a call
// that returns here during those steps ends at once. m_installed is read only here; changing it
// later adds no label.
void AppRecordingSettingsRow::build()
{
    if (m_picker)
        return;
    m_icon = new SourceAppIcon(m_icons, m_lifetime, this);
    m_name = new AppNameLabel(this);
    m_remove = new QPushButton(strings::interface("Remove"), this);
    // Opacity is used instead of hiding the button because a hidden widget loses its place in the
    // layout and cannot be reached with Tab.
    m_removeOpacity = new QGraphicsOpacityEffect(m_remove);
    m_picker = new RecordingModePicker(strings::text("Copied content from %@").arg(m_app.name), false, this);
    m_icon->setApp(m_app);
    m_icon->setFixedSize(kAppRowIconSize, kAppRowIconSize);
    // One line: a long name is elided by the label's width, the whole name is the tooltip.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setText(m_app.name);
    m_name->setToolTip(ui::plainToolTip(m_app.name));
    // Ignored keeps the length of the name out of the row's size hint; unbuiltSizes() depends on
    // this to share one measurement between rows with different names.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Otherwise, inside a dialog, pressing Enter elsewhere could trigger the removal.
    m_remove->setAutoDefault(false);
    m_remove->setFocusPolicy(Qt::StrongFocus);
    m_remove->setAccessibleName(strings::text("Remove recording rule for %@").arg(m_app.name));
    m_remove->setGraphicsEffect(m_removeOpacity);
    // Focus changes of the button are sent to the button and not to the row, so the row has to
    // watch for them.
    m_remove->installEventFilter(this);
    // Applies the last mode given to showMode() while there was no picker.
    m_picker->showMode(m_mode);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    layout->addWidget(m_name, 1);
    // For an installed application m_status stays null, which is why later code tests it.
    if (!m_installed) {
        m_status = new QLabel(strings::text("Not installed"), this);
        m_status->setTextFormat(Qt::PlainText);
        appearance::makeCaption(m_status, palette());
        m_name->setAccessibleDescription(m_status->text());
        layout->addWidget(m_status, 0, Qt::AlignVCenter);
    }
    layout->addWidget(m_remove, 0, Qt::AlignVCenter);
    layout->addWidget(m_picker, 0, Qt::AlignVCenter);

    connect(m_remove, &QPushButton::clicked, this, &AppRecordingSettingsRow::remove);
    connect(m_picker, &RecordingModePicker::modeChosen, this, &AppRecordingSettingsRow::modeChosen);
    // Tab goes from the row to its button and its picker, then on; the row itself takes it no more.
    QWidget::setTabOrder(this, m_remove);
    QWidget::setTabOrder(m_remove, m_picker);
    setFocusPolicy(Qt::NoFocus);
    showRemove();
    // On screen already: the parts show and are placed now, before the row is painted.
    if (isVisible()) {
        for (QWidget *part : {static_cast<QWidget *>(m_icon), static_cast<QWidget *>(m_name),
                              static_cast<QWidget *>(m_remove), static_cast<QWidget *>(m_picker)})
            part->show();
        if (m_status)
            m_status->show();
        // Without this the parts would wait for a posted layout request and could be painted
        // unplaced first.
        layout->activate();
    }
}

// A scroll that moves the container gives the row no Move event of its own, so the owner has to
// call this when its view scrolls.
void AppRecordingSettingsRow::buildIfInView()
{
    if (isBuilt() || !isVisible())
        return;
    // Within a scroll area, only a row that its viewport shows.
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        // An ancestor counts as the viewport only if its parent is a scroll area that names it so.
        // The search stops at the nearest one; with none found the row is built.
        auto *area = qobject_cast<QAbstractScrollArea *>(ancestor->parentWidget());
        if (area && area->viewport() == ancestor) {
            // In a viewport 600 high, a row 40 high at y 580 overlaps and is built; one at y 900
            // is left for later.
            if (!QRect(mapTo(ancestor, QPoint(0, 0)), size()).intersects(ancestor->rect()))
                return;
            break;
        }
    }
    build();
}

void AppRecordingSettingsRow::showMode(RecordingMode mode)
{
    m_mode = mode;
    if (m_picker)
        m_picker->showMode(mode);
}

// Like the accessors below, this builds the row even when it is off screen, so code that only
// wants to look should test isBuilt() first.
RecordingModePicker *AppRecordingSettingsRow::picker()
{
    build();
    return m_picker;
}

QPushButton *AppRecordingSettingsRow::removeButton()
{
    build();
    return m_remove;
}

SourceAppIcon *AppRecordingSettingsRow::icon()
{
    build();
    return m_icon;
}

QLabel *AppRecordingSettingsRow::nameLabel()
{
    build();
    return m_name;
}

// Can return null even after building.
QLabel *AppRecordingSettingsRow::statusLabel()
{
    build();
    return m_status;
}

// Tests m_remove directly, since removeButton() would build the row.
bool AppRecordingSettingsRow::isRemoveShown() const
{
    return m_hovered || (m_remove && m_remove->hasFocus());
}

// The button, the menu entry and the accessible action all end here, so they cannot drift apart.
void AppRecordingSettingsRow::remove()
{
    Q_EMIT removeRequested();
}

// A widget without a layout has no valid hint, so unbuilt rows would collapse, crowd into view
// together and change the list's length as they were built.
QSize AppRecordingSettingsRow::sizeHint() const
{
    if (isBuilt())
        return QWidget::sizeHint();
    return unbuiltSizes().hint;
}

QSize AppRecordingSettingsRow::minimumSizeHint() const
{
    if (isBuilt())
        return QWidget::minimumSizeHint();
    return unbuiltSizes().minimum;
}

const AppRecordingSettingsRow::Sizes &AppRecordingSettingsRow::unbuiltSizes() const
{
    // Every made row has the same size for one font, style and margins (the name gives way to the
    // other parts): measured once on a made row of this one's kind, and again when they change.
    static Sizes sizes;
    const QString fontKey = font().key();
    if (!sizes.measured || sizes.font != fontKey || sizes.style != style() || sizes.margins != contentsMargins()) {
        // As a child of this row the probe inherits its font, and it leaves the row again when the
        // block ends. The cast is needed only because a parent cannot be const.
        AppRecordingSettingsRow probe(m_app, m_icons, m_lifetime, const_cast<AppRecordingSettingsRow *>(this));
        probe.setContentsMargins(contentsMargins());
        probe.build();
        // The probe must be built by now: its sizeHint() then uses its layout, where an unbuilt
        // probe would call this method again without end.
        sizes = {true, fontKey, style(), contentsMargins(), probe.sizeHint(), probe.minimumSizeHint()};
    }
    return sizes;
}

bool AppRecordingSettingsRow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        // Enter and HoverEnter may both arrive for one entry; the flag lets only the first change
        // the button.
        if (!m_hovered) {
            m_hovered = true;
            showRemove();
        }
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        if (m_hovered) {
            m_hovered = false;
            showRemove();
        }
        break;
    default:
        break;
    }
    const bool handled = QWidget::event(event);
    // Shown, moved or resized: the row may have come into view.
    if (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Resize)
        buildIfInView();
    return handled;
}

bool AppRecordingSettingsRow::eventFilter(QObject *watched, QEvent *event)
{
    // Qt moves the focus before sending these events, so hasFocus() already gives the new state.
    // The event is not consumed and still reaches the button.
    if (watched == m_remove && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        showRemove();
    return QWidget::eventFilter(watched, event);
}

void AppRecordingSettingsRow::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Reached before its controls were made: the focus goes on to the first of them in the direction
    // of travel.
    build();
    // Shift+Tab enters from behind and lands on the picker, the last control; any other reason
    // lands on the button.
    QWidget *control = event->reason() == Qt::BacktabFocusReason ? static_cast<QWidget *>(m_picker) : m_remove;
    control->setFocus(event->reason());
}

void AppRecordingSettingsRow::mousePressEvent(QMouseEvent *event)
{
    // The base class ignores the press, so it also travels on to the parent widget.
    QWidget::mousePressEvent(event);
    Q_EMIT pressed();
}

void AppRecordingSettingsRow::showRemove()
{
    // Hovering can begin before the button exists. build() calls this once it does, so a row built
    // under the pointer shows its button at once.
    if (!m_remove)
        return;
    const bool shown = isRemoveShown();
    m_removeOpacity->setOpacity(shown ? 1.0 : 0.0);
    // Hidden, the button lets the pointer through to the row.
    m_remove->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
}

} // namespace lumetra
