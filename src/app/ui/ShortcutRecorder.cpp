/*
 * Turns key presses in a focused field into a checked hot-key combination. Focus, mouse and key
 * events funnel into setRecording(), which holds the registry's suspension while keys are
 * collected. A complete chord ends the recording and enters a chain of steps that share m_check:
 * allowed form, in-app commands, grab test, validator, then store(). The chain may pause for the
 * grab test's signal or for an alert's answer, so steps after a pause first confirm that m_check
 * is still the one they belong to. Painting and size both derive from text(), the recording flag
 * and the bound combination.
 */
#include "app/ui/ShortcutRecorder.h"

#include "app/ui/AppCommand.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/KeyboardShortcut.h"
#include "app/ui/ModifierKeys.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/PlainText.h"
#include "platform/hotkeys/GlobalHotKeyRegistry.h"

#include "platform/support/LogCategories.h"
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

namespace lumetra {

namespace {

// Key of the dynamic property under which a view carries its policy; set() and of() must use the
// same one.
const char *const policyProperty = "lumetraShortcutConflictPolicy";

// Keys that only modify or lock: pressing them alone records nothing.
bool isModifierOrLockKey(int key)
{
    return isModifierKey(key) || key == Qt::Key_ScrollLock;
}

// The modifier flag a key stands for itself, so that key handlers can add or remove it whatever
// the event's own state says. Lock keys give NoModifier and so leave the held set unchanged.
Qt::KeyboardModifiers modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

// Whether two shortcuts name the same keys: letters compare without case ("q" is the key Q).
bool sameKeys(const KeyboardShortcut &a, const KeyboardShortcut &b)
{
    if (a.modifiers != b.modifiers)
        return false;
    const auto *textA = std::get_if<QString>(&a.key);
    const auto *textB = std::get_if<QString>(&b.key);
    // The caseless comparison applies when both keys are text; if one is text and the other is
    // not, the variant comparison below answers false.
    if (textA && textB)
        return textA->compare(*textB, Qt::CaseInsensitive) == 0;
    return a.key == b.key;
}

// The in-app command whose shortcut uses the same physical keys as the candidate. Inside the
// application Command is Ctrl, which is the Control of a global combination.
std::optional<AppCommand> commandUsing(HotKeyCombination candidate)
{
    // A key code that cannot be turned into an in-app shortcut cannot clash with one, so it counts
    // as no conflict.
    const auto keys = KeyboardShortcut::fromKeyCode(candidate.keyCode, candidate.modifiers);
    if (!keys)
        return std::nullopt;
    for (const AppCommand command : allAppCommands()) {
        const auto shortcut = keyboardShortcut(command);
        if (shortcut && sameKeys(*shortcut, *keys))
            return command;
    }
    return std::nullopt;
}

QString modifierName(const char *name)
{
    // The same words as the display text of a whole combination.
    return QCoreApplication::translate("KeyboardShortcut", name);
}

} // namespace

void ShortcutConflictPolicy::set(QWidget *view, const ShortcutConflictPolicy &policy)
{
    view->setProperty(policyProperty, QVariant::fromValue(policy));
}

// Walks from the widget itself up through its parents and returns the first policy found, whole:
// kinds of conflict are not merged from several levels. With a policy on a page and none on the
// group inside it, a recorder in the group gets the page's.
ShortcutConflictPolicy ShortcutConflictPolicy::of(const QWidget *widget)
{
    for (const QWidget *view = widget; view; view = view->parentWidget()) {
        const QVariant policy = view->property(policyProperty);
        // A view without the property yields an invalid variant, whose type does not match, so the
        // walk goes on.
        if (policy.metaType() == QMetaType::fromType<ShortcutConflictPolicy>())
            return policy.value<ShortcutConflictPolicy>();
    }
    return {};
}

ShortcutRecorder::ShortcutRecorder(GlobalHotKeyRegistry &registry, const HotKeyName &name, QWidget *parent)
    : ShortcutRecorder(registry, name, std::nullopt, parent)
{}

ShortcutRecorder::ShortcutRecorder(GlobalHotKeyRegistry &registry, std::optional<HotKeyCombination> value,
                                   QWidget *parent)
    : ShortcutRecorder(registry, std::nullopt, value, parent)
{}

// Both public constructors end here. Whether m_name is set decides the binding for the object's
// whole life: with a name the registry owns the combination and m_value stays unused.
ShortcutRecorder::ShortcutRecorder(GlobalHotKeyRegistry &registry, std::optional<HotKeyName> name,
                                   std::optional<HotKeyCombination> value, QWidget *parent)
    : QWidget(parent), m_registry(&registry), m_name(std::move(name)), m_value(value),
      m_clearButton(new QToolButton(this))
{
    setFocusPolicy(Qt::StrongFocus);
    // Keys must arrive as plain key events and not be composed by an input method.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_clearButton->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton, nullptr, this));
    m_clearButton->setAutoRaise(true);
    // Without this a click on the button would take the focus away from the field.
    m_clearButton->setFocusPolicy(Qt::NoFocus);
    m_clearButton->setCursor(Qt::ArrowCursor);
    m_clearButton->setToolTip(strings::text("Clear Shortcut"));
    m_clearButton->setAccessibleName(strings::text("Clear Shortcut"));
    connect(m_clearButton, &QToolButton::clicked, this, &ShortcutRecorder::clear);

    // The signal carries answers to tests other recorders asked for as well; onGrabTested() picks
    // out its own.
    connect(&registry, &GlobalHotKeyRegistry::grabTested, this, &ShortcutRecorder::onGrabTested);
    if (m_name) {
        // Keeps the field current when something else changes the same name in the registry.
        connect(&registry, &GlobalHotKeyRegistry::combinationChanged, this, [this](const QString &changed) {
            if (changed == m_name->name)
                refreshView();
        });
    }
    refreshView();
}

ShortcutRecorder::~ShortcutRecorder()
{
    // The alert belongs to the window; without its recorder it has nothing left to do.
    if (m_alert)
        m_alert->deleteLater();
}

std::optional<HotKeyCombination> ShortcutRecorder::combination() const
{
    if (!m_name)
        return m_value;
    // m_registry is a QPointer, so a recorder that outlives its registry reads as having no
    // combination.
    return m_registry ? m_registry->combination(*m_name) : std::nullopt;
}

void ShortcutRecorder::setCombination(std::optional<HotKeyCombination> combination)
{
    store(combination, false);
}

QMessageBox *ShortcutRecorder::alert() const
{
    return m_alert;
}

void ShortcutRecorder::setValidator(Validator validator)
{
    m_validator = std::move(validator);
}

void ShortcutRecorder::startRecording()
{
    if (!isEnabled())
        return;
    // A chord still being checked is dropped: the user is typing another one.
    m_check.reset();
    setRecording(true);
}

// Leaves m_check alone: the focus loss caused by an alert ends up here, and the check that alert
// belongs to has to survive it.
void ShortcutRecorder::cancelRecording()
{
    setRecording(false);
}

// Drops a pending check first, so that a late grab answer or alert reply cannot store its chord
// over the cleared value. changedByUser is emitted even if there was no combination before.
void ShortcutRecorder::clear()
{
    m_check.reset();
    setRecording(false);
    store(std::nullopt, true);
}

void ShortcutRecorder::setRecording(bool recording)
{
    // Reset on every call, also when the state stays the same, so the prompt does not show
    // modifiers left from earlier keys.
    m_heldModifiers = {};
    // Focus loss, hiding and disabling all call this whether or not a recording runs; without the
    // early return they would emit recordingChanged for no change.
    if (recording == m_recording) {
        refreshView();
        return;
    }
    m_recording = recording;
    // The suspension lasts as long as the object in m_suspension, so it is tied to the recording
    // state here. It is taken or released before the signal, and listeners find the registry
    // already in its new state.
    if (recording && m_registry)
        m_suspension = m_registry->suspend();
    else
        m_suspension.reset();
    refreshView();
    Q_EMIT recordingChanged(recording);
}

// The single place where the bound combination is written. The signal comes last, after the
// storage and the view hold the new value, and is left out for changes made by the program.
void ShortcutRecorder::store(std::optional<HotKeyCombination> combination, bool byUser)
{
    if (m_name) {
        if (m_registry)
            m_registry->setCombination(*m_name, combination);
    } else {
        m_value = combination;
    }
    refreshView();
    if (byUser)
        Q_EMIT changedByUser(combination);
}

QString ShortcutRecorder::text() const
{
    if (m_recording) {
        QString held;
        // Fixed display order, whatever order the keys went down in: Shift pressed first and then
        // Ctrl shows as "Ctrl+Shift+…".
        const std::pair<Qt::KeyboardModifier, const char *> shown[] = {{Qt::ControlModifier, "Ctrl"},
                                                                       {Qt::AltModifier, "Alt"},
                                                                       {Qt::ShiftModifier, "Shift"},
                                                                       {Qt::MetaModifier, "Super"}};
        for (const auto &[modifier, name] : shown) {
            if (m_heldModifiers & modifier)
                held += modifierName(name) + QLatin1Char('+');
        }
        return held.isEmpty() ? strings::text("Press Shortcut") : held + QChar(0x2026);
    }
    const auto current = combination();
    return current ? shortcutDisplayText(current->keyCode, current->modifiers) : strings::text("Record Shortcut");
}

// To be called after each change of the recording state, the held modifiers or the combination,
// since the view does not observe them by itself. The geometry is updated too because sizeHint()
// measures the current combination's text.
void ShortcutRecorder::refreshView()
{
    m_clearButton->setVisible(combination().has_value());
    setToolTip(m_recording ? QString() : strings::text("Click to record a shortcut"));
    setAccessibleDescription(text());
    updateGeometry();
    update();
}

void ShortcutRecorder::initPanelOption(QStyleOptionFrame &option) const
{
    option.initFrom(this);
    option.rect = rect();
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    // Shows the focused frame while recording even if startRecording() was called without the
    // field having the focus.
    if (m_recording)
        option.state |= QStyle::State_HasFocus;
    option.features = QStyleOptionFrame::None;
}

QSize ShortcutRecorder::sizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics = fontMetrics();
    // Wide enough for the usual combinations, so that the field keeps its size while recording.
    const auto current = combination();
    int textWidth = 0;
    // The widest sample wins; the current combination is among them, so an unusually long one
    // widens the field. Without a combination the empty string adds nothing.
    for (const QString &sample :
         {strings::text("Record Shortcut"), strings::text("Press Shortcut"), QStringLiteral("Ctrl+Shift+Super+V"),
          current ? shortcutDisplayText(current->keyCode, current->modifiers) : QString()})
        textWidth = std::max(textWidth, metrics.horizontalAdvance(sample));
    // The same size resizeEvent() gives the button at most. For a font height of 16 and a widest
    // text of 130, the button counts 20, and the contents become 130 + 40 + 8 = 178 wide and 16 +
    // 4 = 20 high, before the style adds its frame.
    const int buttonWidth = metrics.height() + 4;
    // Room for the clear control on both sides keeps the text in the middle.
    const QSize contents(textWidth + 2 * buttonWidth + 8, std::max(metrics.height(), 14) + 4);
    QStyleOptionFrame option;
    initPanelOption(option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, this);
}

QSize ShortcutRecorder::minimumSizeHint() const
{
    return sizeHint();
}

bool ShortcutRecorder::event(QEvent *event)
{
    // While recording every chord is the recorder's: no shortcut of the application fires.
    if (event->type() == QEvent::ShortcutOverride && m_recording) {
        event->accept();
        return true;
    }
    // The base class turns Tab and Shift+Tab into focus moves before keyPressEvent() sees them, so
    // they leave the field instead of being recorded.
    return QWidget::event(event);
}

void ShortcutRecorder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionFrame option;
    initPanelOption(option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // Tracks the colour that ends up behind the text, so that the placeholder's legibility is
    // judged against the tinted field while recording and the plain one otherwise.
    QColor background = palette().color(QPalette::Base);
    if (m_recording) {
        QColor tint = palette().color(QPalette::Highlight);
        tint.setAlpha(40);
        background = panel::laidOver(tint, background);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(contents).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }
    // Taken off both sides although the button is on the right, which keeps the text centred in
    // the field.
    const int side = m_clearButton->width() + 2;
    contents.adjust(side, 0, -side, 0);
    const bool showsCombination = !m_recording && combination().has_value();
    const QColor textColor = palette().color(QPalette::Text);
    painter.setPen(showsCombination
                       ? textColor
                       : panel::legibleOn(palette().color(QPalette::PlaceholderText), background, textColor));
    painter.drawText(contents, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideMiddle, contents.width()));
}

void ShortcutRecorder::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    QStyleOptionFrame option;
    initPanelOption(option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // A square as high as the font plus 4, or less in a low field, so it does not stick out of the
    // frame.
    const int side = std::min(contents.height(), fontMetrics().height() + 4);
    // QRect::right() is left + width - 1, hence the + 1. Contents starting at 2 with width 100
    // have right() 101; a side of 20 gives x = 101 - 20 + 1 = 82, and the button covers 82 to 101.
    m_clearButton->setGeometry(contents.right() - side + 1, contents.top() + (contents.height() - side) / 2, side,
                               side);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is dropped so that keypad keys compare like the others; the keypad's Enter
    // would otherwise fail the NoModifier tests below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (!m_recording) {
        if (modifiers == Qt::NoModifier &&
            (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            startRecording();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // A key still held from before must not count as a chord: the Space that started the recording
    // would be recorded by its own repeats.
    if (event->isAutoRepeat())
        return;
    // Only the bare key cancels. Ctrl+Escape falls through and is taken as a chord, and the same
    // goes for Backspace and Delete below.
    if (modifiers == Qt::NoModifier && event->key() == Qt::Key_Escape) {
        cancelRecording();
        return;
    }
    if (modifiers == Qt::NoModifier && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        clear();
        return;
    }
    if (isModifierOrLockKey(event->key())) {
        // Adds the key's own flag, so the result is right whether or not the event's state already
        // includes the key just pressed.
        m_heldModifiers = modifiers | modifierOfKey(event->key());
        refreshView();
        return;
    }
    // The key by its position: the keycode and modifier state of the window system's event.
    const auto candidate =
        m_registry ? m_registry->combinationOfKey(event->nativeScanCode(), event->nativeModifiers()) : std::nullopt;
    if (!candidate)
        return; // a key without a key code: keep listening
    // Ends the recording before the check, because the check may store the chord or open an alert
    // before it returns. Until the chord is accepted the field shows the old combination again.
    setRecording(false);
    beginCheck(*candidate);
}

void ShortcutRecorder::keyReleaseEvent(QKeyEvent *event)
{
    if (!m_recording) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    if (isModifierOrLockKey(event->key()) && !event->isAutoRepeat()) {
        // The reverse of the press: the released key's flag is taken out even if the event still
        // reports it. Releasing Shift while Ctrl is down turns "Ctrl+Shift+…" into "Ctrl+…".
        m_heldModifiers = (event->modifiers() & ~Qt::KeypadModifier) & ~modifierOfKey(event->key());
        refreshView();
    }
}

void ShortcutRecorder::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Focus given by the user or the program starts a recording; focus that merely comes back with
    // the window (or after a popup) does not.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason &&
        event->reason() != Qt::MenuBarFocusReason)
        startRecording();
}

void ShortcutRecorder::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    cancelRecording();
}

void ShortcutRecorder::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    // A click that gave the field its focus has already started the recording through
    // focusInEvent(). Starting here covers a field that had the focus but was idle, for which no
    // focus event comes.
    if (event->button() == Qt::LeftButton && !m_recording) {
        if (hasFocus())
            startRecording();
        else
            setFocus(Qt::MouseFocusReason);
    }
}

void ShortcutRecorder::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hidden field must not go on holding the suspension of the global hot keys.
    cancelRecording();
}

void ShortcutRecorder::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        cancelRecording();
    if (event->type() == QEvent::StyleChange)
        m_clearButton->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton, nullptr, this));
}

// The checks run one after the other; a check that waits (for the X server, or for the user's
// answer to a warning) carries on from where it stopped, unless a newer recording dropped it.

void ShortcutRecorder::beginCheck(HotKeyCombination candidate)
{
    // The new id tells this check from earlier ones, even from one for the same chord.
    m_check = Check{candidate, ++m_lastCheckId};
    // The one rule the registry also applies to stored combinations.
    if (!candidate.isAllowedGlobalShortcut()) {
        // If the policy allows the chord, or the user insists, it still goes through the remaining
        // checks.
        resolve(ConflictKind::disallowed,
                strings::text("“%1” can’t be used as a shortcut. Add Ctrl, Alt or Super to it.")
                    .arg(shortcutDisplayText(candidate.keyCode, candidate.modifiers)),
                &ShortcutRecorder::checkMenuItems);
        return;
    }
    checkMenuItems();
}

void ShortcutRecorder::checkMenuItems()
{
    // Requires a live m_check, as do checkSystem() with a registry and validate(): their callers
    // make sure of it, and none of them tests for it.
    const HotKeyCombination candidate = m_check->candidate;
    if (const auto command = commandUsing(candidate)) {
        resolve(ConflictKind::menuItem,
                strings::text("“%1” is already used by the menu item “%2”.")
                    .arg(shortcutDisplayText(candidate.keyCode, candidate.modifiers), title(*command)),
                &ShortcutRecorder::checkSystem);
        return;
    }
    checkSystem();
}

void ShortcutRecorder::checkSystem()
{
    // Without a registry nothing can be tested, so the check ends silently and the previous
    // combination stays.
    if (!m_registry) {
        m_check.reset();
        return;
    }
    // Set before the call, since an answer given during it would otherwise be ignored.
    m_check->awaitingGrabTest = true;
    m_registry->testGrab(m_check->candidate); // may answer before it returns
}

void ShortcutRecorder::onGrabTested(HotKeyCombination combination, HotKeyGrabber::GrabState state)
{
    // Ignores answers that come after the check was dropped, that nobody here waits for, or that
    // concern another chord.
    if (!m_check || !m_check->awaitingGrabTest || m_check->candidate != combination)
        return;
    m_check->awaitingGrabTest = false;
    const QString text = shortcutDisplayText(combination.keyCode, combination.modifiers);
    switch (state) {
    case HotKeyGrabber::GrabState::taken:
        resolve(ConflictKind::system, strings::text("“%1” is already used by another program or the system.").arg(text),
                &ShortcutRecorder::validate);
        return;
    case HotKeyGrabber::GrabState::unavailable:
        // A key or modifier the keyboard lacks falls under the policy's disallowed kind, not its
        // system kind.
        resolve(ConflictKind::disallowed,
                strings::text("“%1” can’t be used as a shortcut: the keyboard has no such key or modifier.").arg(text),
                &ShortcutRecorder::validate);
        return;
    case HotKeyGrabber::GrabState::held:
    case HotKeyGrabber::GrabState::released:
        validate();
        return;
    }
}

void ShortcutRecorder::validate()
{
    const HotKeyCombination candidate = m_check->candidate;
    if (m_validator) {
        // The validator's refusal is final: no policy can turn it into a warning. What counts is
        // that a text is returned, so an empty one refuses as well.
        if (const auto refusal = m_validator(candidate.keyCode, candidate.modifiers)) {
            refuse(*refusal);
            return;
        }
    }
    // Cleared before store(), whose signal may lead a listener to start something new on this
    // recorder; resetting afterwards could wipe out that newer check.
    m_check.reset();
    store(candidate, true);
    qCDebug(appLog(), "Shortcut recorded");
    // The recording has ended; the focus stays, so that Tab goes on to the control beside the
    // recorder rather than back to the window's first one.
}

// Applies the policy to one conflict. `next` is the step that follows if the chord is kept: it
// runs at once for allow, after the user's consent for warn, and not at all for block.
void ShortcutRecorder::resolve(ConflictKind kind, const QString &message, void (ShortcutRecorder::*next)())
{
    const ShortcutConflictPolicy policy = ShortcutConflictPolicy::of(this);
    const ShortcutConflictBehavior behavior = kind == ConflictKind::menuItem ? policy.menuItem
                                              : kind == ConflictKind::system ? policy.system
                                                                             : policy.disallowed;
    switch (behavior) {
    case ShortcutConflictBehavior::allow:
        (this->*next)();
        return;
    case ShortcutConflictBehavior::block:
        refuse(message);
        return;
    case ShortcutConflictBehavior::warn: {
        // The alert answers later, so the id is remembered. If check 3 is being asked about and
        // the user records again, m_check is empty or holds check 4, and the reply for 3 does
        // nothing.
        const quint64 id = m_check->id;
        showAlert(message, true, [this, id, next](bool useAnyway) {
            if (!m_check || m_check->id != id)
                return;
            if (useAnyway)
                (this->*next)();
            else
                m_check.reset();
        });
        return;
    }
    }
}

void ShortcutRecorder::refuse(const QString &message)
{
    m_check.reset();
    showAlert(message, false, {});
}

// Shows one alert at a time and returns without waiting; `done`, if given, gets the answer later.
// It receives true solely for the "Use Anyway" button.
void ShortcutRecorder::showAlert(const QString &message, bool askToUseAnyway, std::function<void(bool)> done)
{
    if (m_alert)
        m_alert->deleteLater();
    auto *alert = new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::NoButton, window());
    // The dialog deletes itself when closed, and the QPointer m_alert then becomes null, so
    // alert() needs no further upkeep.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    QPushButton *useAnyway = nullptr;
    if (askToUseAnyway) {
        alert->setInformativeText(strings::text("Use it anyway?"));
        useAnyway = alert->addButton(strings::text("Use Anyway"), QMessageBox::AcceptRole);
        // Cancel is the default, so that Enter pressed in haste does not accept a conflicting
        // chord.
        alert->setDefaultButton(alert->addButton(QMessageBox::Cancel));
    } else {
        alert->setDefaultButton(alert->addButton(QMessageBox::Ok));
    }
    ui::makePlainText(alert); // the message may name a snippet
    m_alert = alert;
    // With `this` as context the connection goes away with the recorder, and the callback cannot
    // reach a destroyed one.
    connect(alert, &QMessageBox::finished, this, [alert, useAnyway, done = std::move(done)] {
        // Closing the alert by Escape or through the window counts as no, and so does an alert
        // without the question, where useAnyway is null.
        const bool accepted = useAnyway && alert->clickedButton() == useAnyway;
        if (done)
            done(accepted);
    });
    alert->open();
}

} // namespace lumetra
