#pragma once
// The shortcut recorder: a field that shows a global hot-key combination in the display notation
// ("Shift+Super+V") and records a new one from the keys the user presses, by key position (the X
// keycode and modifier state of the key event, so the keyboard layout does not matter). It is
// bound either to a named shortcut of the registry (what it records is written into the
// registry's storage and the hot key follows at once) or to a combination value of its own.
//
// Recording starts when the field gets keyboard focus from the user or the program (a click, Tab,
// setFocus) and ends when it loses focus. Meanwhile the registry holds no global hot key, so that
// even a chord the application itself holds reaches the field. Escape cancels, Backspace or Delete
// (or the clear control, at any time) clears the combination. A pressed chord ends the recording
// and is checked: first the registry's own checks, each under the conflict policy of the views
// around the field (a chord of one of the application's in-app commands; a chord another program
// holds; a chord not allowed at all: no modifier except on a function key, Shift as its only
// modifier (HotKeyCombination::isAllowedGlobalShortcut, which the registry also applies to stored
// combinations), or a key or modifier the keyboard lacks), then the validation callback. A refusal is
// shown in an alert attached to the window and the previous combination stays; an accepted chord
// is stored, `changedByUser` is emitted and the field gives up keyboard focus.
// GUI thread only.
#include "platform/hotkeys/HotKeyCombination.h"
#include "platform/hotkeys/HotKeyGrabber.h"

#include <QMetaType>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QMessageBox;
class QStyleOptionFrame;
class QToolButton;

namespace lumetra {

class GlobalHotKeyRegistry;
class HotKeySuspension;

// What a recorder does with a chord that has a conflict of one kind: refuse it in an alert, ask
// the user whether to use it anyway, or take it without asking.
enum class ShortcutConflictBehavior { block, warn, allow };

// The behaviour for each kind of conflict. A view sets it for every recorder inside it; a recorder
// reads it from the nearest view around it (itself included) that set one.
struct ShortcutConflictPolicy {
    ShortcutConflictBehavior menuItem = ShortcutConflictBehavior::block;   // an in-app command's keys
    ShortcutConflictBehavior system = ShortcutConflictBehavior::block;     // held by another program
    ShortcutConflictBehavior disallowed = ShortcutConflictBehavior::block; // not allowed at all

    bool operator==(const ShortcutConflictPolicy &) const = default;

    static void set(QWidget *view, const ShortcutConflictPolicy &policy);
    // Block for every kind when no view around the widget set a policy.
    static ShortcutConflictPolicy of(const QWidget *widget);
};

class ShortcutRecorder : public QWidget {
    Q_OBJECT

public:
    // Answers a text that refuses the candidate (its key code and modifier mask), or none.
    using Validator = std::function<std::optional<QString>(qint64 keyCode, qint64 modifierMask)>;

    // Bound to a named shortcut of the registry.
    ShortcutRecorder(GlobalHotKeyRegistry &registry, const HotKeyName &name, QWidget *parent = nullptr);
    // Bound to a combination value of its own, starting with `value`.
    ShortcutRecorder(GlobalHotKeyRegistry &registry, std::optional<HotKeyCombination> value, QWidget *parent = nullptr);
    ~ShortcutRecorder() override;

    // The bound combination: the name's current one in the registry, or the value.
    std::optional<HotKeyCombination> combination() const;
    // Sets the bound combination (for a name, in the registry) without `changedByUser`.
    void setCombination(std::optional<HotKeyCombination> combination);

    void setValidator(Validator validator);

    bool isRecording() const { return m_recording; }
    // Starts recording without moving the keyboard focus (the field must have it to get keys).
    void startRecording();
    // Ends the recording; the combination stays as it was.
    void cancelRecording();
    // Removes the combination, as the clear control does, and ends a recording.
    void clear();

    // What the field shows: the combination's display text, the placeholder when there is none,
    // and while recording the prompt or the modifiers held so far ("Shift+Super+…").
    QString text() const;
    QToolButton *clearButton() const { return m_clearButton; }
    // The alert the recorder shows now, if any.
    QMessageBox *alert() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void recordingChanged(bool recording);
    // After every change the user made (recorded or cleared), with the new combination.
    void changedByUser(std::optional<lumetra::HotKeyCombination> combination);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    enum class ConflictKind { menuItem, system, disallowed };
    struct Check {
        HotKeyCombination candidate;
        quint64 id = 0;
        bool awaitingGrabTest = false;
    };

    ShortcutRecorder(GlobalHotKeyRegistry &registry, std::optional<HotKeyName> name,
                     std::optional<HotKeyCombination> value, QWidget *parent);
    void setRecording(bool recording);
    void store(std::optional<HotKeyCombination> combination, bool byUser);
    void refreshView();
    void initPanelOption(QStyleOptionFrame &option) const;

    void beginCheck(HotKeyCombination candidate);
    void checkMenuItems();
    void checkSystem();
    void onGrabTested(HotKeyCombination combination, HotKeyGrabber::GrabState state);
    void validate();
    void resolve(ConflictKind kind, const QString &message, void (ShortcutRecorder::*next)());
    void refuse(const QString &message);
    void showAlert(const QString &message, bool askToUseAnyway, std::function<void(bool useAnyway)> done);

    QPointer<GlobalHotKeyRegistry> m_registry;
    std::optional<HotKeyName> m_name;
    std::optional<HotKeyCombination> m_value; // the value bound to, without a name
    Validator m_validator;
    QToolButton *m_clearButton;
    QPointer<QMessageBox> m_alert;

    bool m_recording = false;
    std::unique_ptr<HotKeySuspension> m_suspension;
    Qt::KeyboardModifiers m_heldModifiers;
    std::optional<Check> m_check;
    quint64 m_lastCheckId = 0;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::ShortcutConflictPolicy)
