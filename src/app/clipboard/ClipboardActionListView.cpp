/*
 * Fills a menu with the rows that the facts allow and connects each action row to the caller's
 * handler. addTo walks the rows in order, gives action rows a themed or drawn icon, and passes the
 * delete rows to markDestructive. Red menu rows depend on a dynamic property: markDestructive sets
 * it on the action and gives the menu a proxy style, which reads it back at paint time. A button
 * gets its red through its palette instead, with no style of its own.
 */
#include "app/clipboard/ClipboardActionListView.h"

#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QSvgRenderer>

namespace lumetra {

namespace {

using Action = ClipboardItemAction;

// Written by markDestructive and read by DestructiveRowStyle while painting, so both must use this
// one name.
constexpr char kDestructiveProperty[] = "lumetraDestructive";

// Draws the rows marked destructive in red text; every other row as the base style draws it.
class DestructiveRowStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *menu = qobject_cast<const QMenu *>(widget);
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element == CE_MenuItem && menu && item) {
            // The style option carries no pointer to its action, so the action is found by the
            // centre of the row being painted.
            const QAction *action = menu->actionAt(item->rect.center());
            // A disabled row falls through to the base style and keeps its usual greyed look.
            if (action && action->property(kDestructiveProperty).toBool() && action->isEnabled()) {
                QStyleOptionMenuItem red = *item;
                const QColor color = destructiveTextColor(item->palette);
                // Base styles differ in the role they take menu text from, so all three are set on
                // the copied option.
                for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                    red.palette.setColor(role, color);
                QProxyStyle::drawControl(element, &red, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// The theme name is tried first; the file under icons/actions/ is the fallback.
struct Symbol {
    Action action;
    const char *themeName;
    const char *file;
};

constexpr Symbol kSymbols[] = {
    {Action::typeText, "input-keyboard", "keyboard.svg"},
    {Action::editContent, "document-edit", "pencil.svg"},
    {Action::duplicateSnippet, "edit-copy", "duplicate.svg"},
    {Action::saveAsSnippet, "document-new", "snippet-add.svg"},
    {Action::delete_, "edit-delete", "trash.svg"},
    {Action::deleteSnippet, "edit-delete", "trash.svg"},
    {Action::reveal, "view-fullscreen", "reveal.svg"},
};

// Our own symbol, its strokes in `color`, at the usual menu sizes.
QIcon drawnSymbol(const char *file, const QColor &color)
{
    QFile source(strings::resourcePath(QStringLiteral("icons/actions/") + QLatin1String(file)));
    // An unreadable file gives a null icon, and the row then appears without a symbol.
    if (!source.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = source.readAll();
    // Recolours by plain text replacement, so only strokes written exactly as #000000 change. With
    // white menu text they become #ffffff; a black spelled "black" or "#000" would stay black.
    svg.replace("#000000", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    QIcon icon;
    for (const int side : {16, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        // Ends painting before the icon takes its copy, so no painter is still active on the
        // pixmap.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon clipboardActionSymbol(ClipboardItemAction action, const QPalette &palette)
{
    for (const Symbol &symbol : kSymbols) {
        if (symbol.action != action)
            continue;
        // The palette matters only for the fallback: a themed icon keeps the colours of its theme.
        const QIcon themed = QIcon::fromTheme(QString::fromLatin1(symbol.themeName));
        return themed.isNull() ? drawnSymbol(symbol.file, palette.color(QPalette::Text)) : themed;
    }
    return {};
}

QColor destructiveTextColor(const QPalette &palette)
{
    // Lightness runs from 0 to 255. A window of #202020 has 32 and gets the light red; one of
    // #f0f0f0 has 240 and gets the dark red.
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(0xff, 0x8a, 0x82) : QColor(0xc4, 0x21, 0x1b);
}

void markDestructive(QAbstractButton *button, const QPalette &palette)
{
    QPalette red = palette;
    // The disabled group is left out, so a disabled button keeps its ordinary text colour.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        // On the button's face as drawn: a dark face is drawn up to half as light again as its colour.
        QColor face = palette.color(group, QPalette::Button);
        // For example, a face of #404040 has lightness 64, counts as dark and is judged as
        // #606060.
        const bool dark = face.lightness() < 128;
        if (dark)
            face = face.lighter(150);
        const QColor towards = dark ? QColor(Qt::white) : QColor(Qt::black);
        red.setColor(group, QPalette::ButtonText, panel::legibleOn(destructiveTextColor(palette), face, towards));
    }
    button->setPalette(red);
    button->setProperty(kDestructiveProperty, true);
}

void markDestructive(QAction *action, QMenu *menu)
{
    // Several destructive rows in one menu share a single style, installed with the first of them.
    if (!dynamic_cast<DestructiveRowStyle *>(menu->style())) {
        auto *style = new DestructiveRowStyle;
        // setStyle does not take ownership, so the menu is made the parent and deletes the style
        // with itself.
        style->setParent(menu);
        menu->setStyle(style);
    }
    action->setProperty(kDestructiveProperty, true);
}

void ClipboardActionListView::addTo(QMenu *menu) const
{
    menu->setToolTipsVisible(true);
    // Copied, so the connections below do not depend on this struct still existing when a row is
    // chosen.
    const std::function<void(ClipboardItemAction)> handler = actionHandler;
    for (const ClipboardMenuItem &row : menuItems()) {
        if (row.isSeparator()) {
            menu->addSeparator()->setObjectName(row.id());
            continue;
        }
        // The dereference relies on each row that is not a separator carrying an action.
        const Action action = *row.itemAction();
        if (action == Action::toggleProtection) {
            // A switch, shown only while the secure flag is known.
            if (!isSecure)
                continue;
            QAction *toggle = menu->addAction(title(action));
            toggle->setCheckable(true);
            toggle->setChecked(*isSecure);
            toggle->setEnabled(canChangeProtection);
            toggle->setToolTip(help(action));
            toggle->setObjectName(row.id());
            // Listens to triggered, which setChecked does not emit, so setting the initial state
            // never calls the handler.
            QObject::connect(toggle, &QAction::triggered, menu, [handler] {
                if (handler)
                    handler(Action::toggleProtection);
            });
            continue;
        }
        QAction *button =
            menu->addAction(clipboardActionSymbol(action, menu->palette()), titleForItemCount(action, itemCount));
        button->setObjectName(row.id());
        button->setToolTip(help(action));
        // Shown beside the row; the panel's own bindings handle the keys.
        button->setShortcut(keySequence(action));
        button->setShortcutContext(Qt::WidgetShortcut);
        // Set per action, because the application or platform may hide menu icons by default.
        button->setIconVisibleInMenu(true);
        if (action == Action::delete_ || action == Action::deleteSnippet)
            markDestructive(button, menu);
        QObject::connect(button, &QAction::triggered, menu, [handler, action] {
            if (handler)
                handler(action);
        });
    }
}

} // namespace lumetra
