#pragma once
// The one rule that decides which item actions an item offers, in which order and in which
// sections: the action menus show its rows, and the action pipeline asks it whether an action
// requested by a shortcut is available. Plain values and pure functions, safe on any thread.
#include "app/items/ClipboardItemAction.h"
#include "core/model/ClipboardPreview.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace lumetra {

// One row of an action menu: an action, or a separator before the named section.
class ClipboardMenuItem {
public:
    static ClipboardMenuItem action(ClipboardItemAction action) { return ClipboardMenuItem(action, {}); }
    static ClipboardMenuItem separator(QString section) { return ClipboardMenuItem(std::nullopt, std::move(section)); }

    bool isSeparator() const { return !m_action; }
    // The action of an action row.
    std::optional<ClipboardItemAction> itemAction() const { return m_action; }
    // The section that follows a separator; empty for an action row.
    const QString &section() const { return m_section; }
    // Unique within a menu: "action-" and the action's raw value, or "separator-" and the section.
    QString id() const;

    bool operator==(const ClipboardMenuItem &) const = default;

private:
    ClipboardMenuItem(std::optional<ClipboardItemAction> action, QString section)
        : m_action(action), m_section(std::move(section))
    {}
    std::optional<ClipboardItemAction> m_action;
    QString m_section;
};

// The facts about one item that decide its menu.
struct ClipboardMenuFacts {
    ClipboardPreviewKind contentType = ClipboardPreviewKind::unknown;
    bool isSnippet = false;
    // Whether the content may be changed; gates the two conversions.
    bool canEditContent = false;
    // Absent: the content kind decides (whether it has a typing content).
    std::optional<bool> canTypeContent;
    // Absent: true for rtf, rtfd and html only.
    std::optional<bool> canConvertToPlainText;
    bool canRevertToRichText = false;
    // Actions the caller withholds from this menu.
    QSet<ClipboardItemAction> excludedActions;
};

// The sections in their fixed order.
const QStringList &clipboardMenuSections();
// The actions of the section "content" for a kind, in order.
QList<ClipboardItemAction> clipboardContentActions(ClipboardPreviewKind kind);

// The rows: the non-empty sections "use", "organize", "content" and "delete" in that order, each
// but the first one shown preceded by its separator; excluded actions left out.
QList<ClipboardMenuItem> clipboardMenuItems(const ClipboardMenuFacts &facts);

} // namespace lumetra
