/*
 * Turns an editor row into the finished values that its delegate paints. make() copies the row's
 * name and flags into the label and calls the other functions for the subtitle and the badge.
 * Nothing is kept between calls, so a changed row needs make() again.
 */
#include "app/editor/ClipboardEditorRowPresentation.h"

#include "app/detail/DetailStrings.h"
#include "app/editor/ClipboardEditorRowLabel.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/ui/ClipboardDateText.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/KeyboardShortcut.h"
#include "core/model/ClipboardPreviewProcessing.h"

namespace lumetra {

QString editorRowContentLine(const QString &contentText)
{
    if (contentText.trimmed().isEmpty())
        return strings::text("Empty snippet");
    return ClipboardPreviewProcessing::title(contentText, 1);
}

std::optional<QString> editorRowSubtitle(const ClipboardEditorListItem &row, const QLocale &locale)
{
    // Tests the stored record, not the draft's flag, before any text is built. A row that is
    // merely to become secure loses just its content line below.
    if (row.clipboardItem && row.clipboardItem->record().isSecure)
        return std::nullopt;
    QStringList lines;
    if (!row.isHistoryItem() && !row.requiresAuthentication)
        lines.append(editorRowContentLine(row.contentText));
    const QString type = typeLabel(row);
    // One type line is added in either case, so the subtitle has one line for a history row and up
    // to two for a snippet.
    if (const std::optional<QDateTime> captured = row.capturedAt())
        lines.append(detail::argumentText("%@ · %@", {type, monthDayTimeText(*captured, locale)}));
    else
        lines.append(detail::argumentText("%@ · Unsaved snippet", {type}));
    return lines.join(QLatin1Char('\n'));
}

std::optional<ClipboardEditorRowBadge> editorRowBadge(const ClipboardEditorListItem &row)
{
    if (!row.shortcut)
        return std::nullopt;
    const QString combination = shortcutDisplayText(row.shortcut->keyCode, row.shortcut->modifiers);
    // Without a readable combination there would be an empty badge that still takes space from the
    // label.
    if (combination.isEmpty())
        return std::nullopt;
    const QString action = SnippetShortcuts::actionTitle(row.shortcut->action);
    return ClipboardEditorRowBadge{combination, action, detail::argumentText("%@, %@", {action, combination})};
}

ClipboardEditorRowPresentation ClipboardEditorRowPresentation::make(const ClipboardEditorListItem &row,
                                                                    const QLocale &locale)
{
    ClipboardEditorRowPresentation shown;
    ClipboardItemLabel &label = shown.label;
    label.title = row.name;
    // The draft's application fills in when there is no stored item or when that item names none.
    if (row.clipboardItem && row.clipboardItem->sourceApp)
        label.sourceApp = row.clipboardItem->sourceApp;
    else
        label.sourceApp = row.draftSourceApp;
    label.isSnippet = !row.isHistoryItem();
    label.isTypedText = false;
    label.isDirty = row.isDirty;
    label.requiresAuthentication = row.requiresAuthentication;
    label.subtitle = editorRowSubtitle(row, locale);
    shown.badge = editorRowBadge(row);
    return shown;
}

} // namespace lumetra
