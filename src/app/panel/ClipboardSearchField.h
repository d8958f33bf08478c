#pragma once
// The one-line search field of the clipboard panel, bound to one search model: every edit goes to
// the model's query at once; the model's query comes back only when it differs from the text shown
// and no input method is composing, so an edit is never overwritten by its own echo and the caret
// stays. The completion hint is painted in grey right after the typed text. Focus requests of the
// model are carried out once per request, waiting for the field to be shown when needed.
//
// Every key press is first offered to the panel's key hook: during ShortcutOverride the hook is only
// asked, at the key press it acts, once. What it declines is edited; a combination it names a
// shortcut's goes to that shortcut even where the field would edit with it. While an input method
// composes, no key reaches the hook.
//
// Threading: GUI thread only.
#include <QLineEdit>
#include <QPointer>
#include <functional>
#include <optional>

namespace lumetra {

class ClipboardSearchModel;

class ClipboardSearchField : public QLineEdit {
    Q_OBJECT
public:
    // What the panel does with a key: leaves it to the field, takes it, or leaves it to a shortcut.
    enum class KeyAnswer { declined, taken, shortcut };
    // `perform` false only asks; true also carries the answer out.
    using KeyHook = std::function<KeyAnswer(QKeyEvent *event, bool perform)>;

    explicit ClipboardSearchField(QWidget *parent = nullptr);
    ~ClipboardSearchField() override;

    // The model edited; the field acts on its current focus request at once.
    void setModel(ClipboardSearchModel *model);
    ClipboardSearchModel *model() const;
    // The placeholder (also the accessible name) and the symbol shown before the text.
    void setPlaceholder(const QString &placeholder, const QString &symbol);
    const QString &symbol() const { return m_symbol; }
    // Until set, every key is declined.
    void setKeyHook(KeyHook hook);

    // Whether an input method is composing text.
    bool isComposing() const { return m_composing; }
    // The hint as it is painted now: empty while composing or when it does not fit.
    QString shownHint() const;
    // Where the hint begins: right after the typed text, in widget coordinates.
    int hintX() const;
    // A focus request not carried out yet: true selects all, false puts the caret at the end.
    std::optional<bool> pendingSelectAll() const { return m_pendingSelectAll; }

protected:
    bool event(QEvent *event) override;
    // The Menu key asks for the selected row's menu, not the field's: the event goes on to the
    // panel. A right click gives the field's own menu.
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void syncText();
    void syncFocus();
    void requestFocus(bool selectAll);
    void applyPendingFocus();
    void applyStyle();
    KeyAnswer offerKey(QKeyEvent *event, bool perform);
    QRect textArea() const;

    QPointer<ClipboardSearchModel> m_model;
    QList<QMetaObject::Connection> m_modelConnections;
    KeyHook m_keyHook;
    QString m_symbol;
    bool m_composing = false;
    // The last focus request acted on; nothing before the first.
    std::optional<qint64> m_focusRequest;
    std::optional<bool> m_pendingSelectAll;
};

} // namespace lumetra
