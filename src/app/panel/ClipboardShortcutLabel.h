#pragma once
// A title with the keyboard shortcut beside it: the title, then, 6 px apart, the shortcut's display
// text ("Ctrl+Return") at 10 px in the palette's secondary label colour. Screen readers read the
// title alone. Without a shortcut the title stands alone, with no trailing gap. Used by the
// clipboard panel and the locked-item view.
//
// Threading: GUI thread only.
#include "app/ui/KeyboardShortcut.h"

#include <QRectF>
#include <QWidget>
#include <optional>

namespace lumetra {

class ClipboardShortcutLabel : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSpacing = 6;

    // The title is shown as given (callers pass translated text).
    explicit ClipboardShortcutLabel(const QString &title = {}, std::optional<KeyboardShortcut> shortcut = std::nullopt,
                                    QWidget *parent = nullptr);

    const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    const std::optional<KeyboardShortcut> &shortcut() const { return m_shortcut; }
    void setShortcut(const std::optional<KeyboardShortcut> &shortcut);

    // The shortcut's display text; "" without a shortcut.
    QString shortcutText() const;
    // Where the two texts are drawn, vertically centred; the shortcut's is empty without one.
    QRectF titleRect() const;
    QRectF shortcutRect() const;
    static QFont shortcutFont();
    QColor shortcutColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void contentChanged();

    QString m_title;
    std::optional<KeyboardShortcut> m_shortcut;
};

} // namespace lumetra
