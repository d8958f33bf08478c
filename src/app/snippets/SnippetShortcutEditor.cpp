/*
 * Joins a label, a recorder and an action picker into one row; the combination lives in the
 * recorder, the action in m_action. The setters and the handlers of user input lead to
 * refreshPicker(), which derives the picker's selection, enabled state and tooltip from those
 * values. The edit signals are emitted only in the handlers of the recorder's changedByUser and
 * the picker's activated. A focus request passes through up to three stages: the call itself, the
 * next show event and the activation of the window.
 */
#include "app/snippets/SnippetShortcutEditor.h"

#include "app/snippets/SnippetShortcuts.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/InterfaceStyle.h"
#include "app/ui/ShortcutRecorder.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStandardItemModel>
#include <utility>

namespace lumetra {

namespace {

constexpr int kShortcutEditorSpacing = 8;

// The position is the picker's row: 0 is copy, 1 is typeText. The constructor adds the items in
// this order and the activated handler maps a row back through it, so pickerIndexOf() has to give
// the same positions.
constexpr SnippetShortcut::Action kPickerActions[] = {SnippetShortcut::Action::copy, SnippetShortcut::Action::typeText};

int pickerIndexOf(SnippetShortcut::Action action)
{
    return action == SnippetShortcut::Action::typeText ? 1 : 0;
}

} // namespace

SnippetShortcutEditor::SnippetShortcutEditor(GlobalHotKeyRegistry &hotKeys, SnippetShortcuts &shortcuts,
                                             QWidget *parent)
    : QWidget(parent), m_shortcuts(shortcuts), m_label(new QLabel(strings::text("Shortcut"), this)),
      m_recorder(new ShortcutRecorder(hotKeys, std::nullopt, this)), m_picker(new QComboBox(this))
{
    // Every kind of conflict the registry knows is refused, not merely warned about.
    ShortcutConflictPolicy::set(
        this, {ShortcutConflictBehavior::block, ShortcutConflictBehavior::block, ShortcutConflictBehavior::block});

    appearance::makeCaption(m_label, palette());

    m_recorder->setAccessibleName(strings::text("Snippet keyboard shortcut"));
    m_recorder->setToolTip(strings::text("Works in any app while Lumetra is running. Save to apply changes."));
    m_recorder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // m_storedSnippet is read at each check, so a later setStoredSnippet() takes effect without
    // installing a new validator.
    m_recorder->setValidator([this](qint64 keyCode, qint64 modifiers) {
        // The registry's snippets as last loaded; saving checks again against a fresh load.
        return m_shortcuts.conflictMessage(keyCode, modifiers, m_storedSnippet, std::nullopt, std::nullopt);
    });
    // refreshPicker() reads the combination back from the recorder, not from the argument, and
    // runs before the signal, ahead of whatever the listeners do.
    connect(m_recorder, &ShortcutRecorder::changedByUser, this, [this](std::optional<HotKeyCombination> combination) {
        refreshPicker();
        Q_EMIT combinationEdited(combination);
    });

    m_picker->setAccessibleName(strings::text("Shortcut action"));
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (const SnippetShortcut::Action action : kPickerActions)
        m_picker->addItem(SnippetShortcuts::actionTitle(action));
    // QComboBox emits activated only for a choice by the user, so the setCurrentIndex() in
    // refreshPicker() is not reported as an edit. It also fires when the current item is chosen
    // again, hence the comparison with m_action.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= int(std::size(kPickerActions)))
            return;
        const SnippetShortcut::Action chosen = kPickerActions[index];
        const bool changed = chosen != m_action;
        m_action = chosen;
        refreshPicker();
        if (changed)
            Q_EMIT actionEdited(chosen);
    });

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kShortcutEditorSpacing);
    layout->addWidget(m_label, 0, Qt::AlignVCenter);
    layout->addWidget(m_recorder, 0, Qt::AlignVCenter);
    layout->addWidget(m_picker, 0, Qt::AlignVCenter);
    // The row keeps to its leading edge.
    layout->addStretch(1);

    refreshPicker();
}

SnippetShortcutEditor::~SnippetShortcutEditor() = default;

void SnippetShortcutEditor::setCombination(std::optional<HotKeyCombination> combination)
{
    // An equal value ends here, so a form that writes back the combination it was just told about
    // does not touch the recorder.
    if (m_recorder->combination() == combination)
        return;
    m_recorder->setCombination(combination);
    refreshPicker();
}

std::optional<HotKeyCombination> SnippetShortcutEditor::combination() const
{
    return m_recorder->combination();
}

void SnippetShortcutEditor::setAction(SnippetShortcut::Action action)
{
    m_action = action;
    refreshPicker();
}

void SnippetShortcutEditor::setCanTypeContent(bool canType)
{
    m_canTypeContent = canType;
    refreshPicker();
}

void SnippetShortcutEditor::setRecorderFocused(bool focused)
{
    m_recorderFocused = focused;
    // While the row is hidden, only the latest request counts: true followed by false before the
    // row is shown leaves the recorder without focus.
    m_focusPending = !isVisible();
    if (!m_focusPending)
        applyRecorderFocus();
}

void SnippetShortcutEditor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag is cleared as it is read, so hiding and showing the row again does not take the
    // focus a second time unless a new request came in while it was hidden.
    if (std::exchange(m_focusPending, false))
        applyRecorderFocus();
}

void SnippetShortcutEditor::applyRecorderFocus()
{
    // Drops a recording still waiting for activation from an earlier request; otherwise a focus
    // withdrawn in an inactive window could still start one.
    m_recordOnActivation = false;
    if (m_recorderFocused) {
        m_recorder->setFocus(Qt::OtherFocusReason);
        // In a window that is not active yet the focus only arrives with the activation, which
        // does not start a recording by itself.
        m_recordOnActivation = !isActiveWindow();
    } else if (m_recorder->hasFocus()) {
        m_recorder->clearFocus();
    }
}

bool SnippetShortcutEditor::event(QEvent *event)
{
    // The flag is used up by the first activation, before the focus widget is compared. If the
    // focus has moved elsewhere by then, nothing is recorded, and later activations do not record
    // either.
    const bool handled = QWidget::event(event);
    // The window passes its activation down to its children.
    if (event->type() == QEvent::WindowActivate && std::exchange(m_recordOnActivation, false) &&
        window()->focusWidget() == m_recorder)
        m_recorder->startRecording();
    return handled;
}

void SnippetShortcutEditor::refreshPicker()
{
    // "Type Text" stays listed, so that a stored typing action still shows, but cannot be chosen
    // for content that cannot be typed.
    if (auto *model = qobject_cast<QStandardItemModel *>(m_picker->model())) {
        if (QStandardItem *typeText = model->item(pickerIndexOf(SnippetShortcut::Action::typeText)))
            typeText->setEnabled(m_canTypeContent);
    }
    m_picker->setCurrentIndex(pickerIndexOf(m_action));
    m_picker->setEnabled(m_recorder->combination().has_value());
    m_picker->setToolTip(m_action == SnippetShortcut::Action::typeText
                             ? strings::text("Types into the focused field. Needs an X11 session.")
                             : strings::text("Copies the snippet to the system clipboard."));
}

} // namespace lumetra
