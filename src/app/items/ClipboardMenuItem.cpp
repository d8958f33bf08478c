/*
 * Builds the rows of an item's action menu from a few facts about the item. Candidate actions are
 * gathered for four sections, the content section by preview kind; each list is then filtered by
 * the excluded actions and joined to the rows, with a separator between sections. Row ids are
 * derived from the action or the section name.
 */
#include "app/items/ClipboardMenuItem.h"

#include "core/model/ClipboardTypingContent.h"

#include <QStringList>
#include <utility>

namespace lumetra {

namespace {
using Action = ClipboardItemAction;
using Kind = ClipboardPreviewKind;
} // namespace

QString ClipboardMenuItem::id() const
{
    if (m_action)
        return QStringLiteral("action-") + toRaw(*m_action);
    return QStringLiteral("separator-") + m_section;
}

const QStringList &clipboardMenuSections()
{
    // The menu builder picks names by position, 0 to 3, so an added or reordered name must be
    // matched there. The list lives until the program ends, which keeps the returned reference
    // valid.
    static const QStringList sections{QStringLiteral("use"), QStringLiteral("organize"), QStringLiteral("content"),
                                      QStringLiteral("delete")};
    return sections;
}

QList<ClipboardItemAction> clipboardContentActions(ClipboardPreviewKind kind)
{
    switch (kind) {
    case Kind::plainText:
    case Kind::rtf:
    case Kind::rtfd:
    case Kind::html:
        return {Action::reveal, Action::share};
    case Kind::url:
        return {Action::openURL, Action::reveal, Action::share};
    case Kind::file:
        return {Action::openURL, Action::reveal, Action::share, Action::showInFinder, Action::copyPath};
    case Kind::tiff:
    case Kind::png:
    case Kind::pdf:
        return {Action::saveToFile, Action::reveal, Action::share};
    case Kind::unknown:
        return {};
    }
    return {};
}

QList<ClipboardMenuItem> clipboardMenuItems(const ClipboardMenuFacts &facts)
{
    // A value from the caller wins, false included; typingContent() counts only when none was
    // given.
    const bool canType = facts.canTypeContent.value_or(typingContent(facts.contentType).has_value());
    const bool richKind =
        facts.contentType == Kind::rtf || facts.contentType == Kind::rtfd || facts.contentType == Kind::html;
    const bool canConvert = facts.canConvertToPlainText.value_or(richKind);

    QList<Action> use;
    if (canType)
        use.append(Action::typeText);

    QList<Action> organize;
    if (!facts.isSnippet)
        organize.append(Action::saveAsSnippet);
    organize.append({Action::editContent, Action::toggleProtection});
    if (facts.isSnippet)
        organize.append(Action::duplicateSnippet);
    // An item that can't be edited gets neither conversion, even with canConvertToPlainText set to
    // true.
    if (facts.canEditContent) {
        if (canConvert)
            organize.append(Action::convertToPlainText);
        if (facts.canRevertToRichText)
            organize.append(Action::revertToRichText);
    }

    const QList<Action> remove{facts.isSnippet ? Action::deleteSnippet : Action::delete_};
    const std::pair<QString, QList<Action>> sections[] = {
        {clipboardMenuSections()[0], use},
        {clipboardMenuSections()[1], organize},
        {clipboardMenuSections()[2], clipboardContentActions(facts.contentType)},
        {clipboardMenuSections()[3], remove},
    };

    QList<ClipboardMenuItem> rows;
    for (const auto &[section, actions] : sections) {
        QList<ClipboardMenuItem> kept;
        for (const Action action : actions) {
            if (!facts.excludedActions.contains(action))
                kept.append(ClipboardMenuItem::action(action));
        }
        if (kept.isEmpty())
            continue;
        // Tests the rows so far, not the section's position: with canTypeContent false, an
        // uneditable non-snippet of kind unknown without exclusions gives three organize rows, the
        // delete separator and one delete row.
        if (!rows.isEmpty())
            rows.append(ClipboardMenuItem::separator(section));
        rows.append(kept);
    }
    return rows;
}

} // namespace lumetra
