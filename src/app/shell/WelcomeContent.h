#pragma once
// The sample content a new clipboard database starts with: one history entry that explains
// Lumetra in rich text, and one snippet, an e-mail signature template. Each database is offered it
// once; the store remembers that it was.
//
// Threading: GUI thread; the history is asked and written on the given pool.
#include "app/tasks/Cancellation.h"
#include "core/model/ClipboardItem.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>

namespace lumetra {

class ClipboardHistory;
class WorkerPool;

// Offers the welcome content to the history's database: nothing when it was offered before;
// otherwise stores the welcome entry (sourced from our own desktop file name, when one is set) and
// the signature snippet in one transaction. Throws the history's errors, OperationCancelled when
// `token` is cancelled before the insert began, and FileError(coderInvalidValue) when the rich
// text cannot be written.
QCoro::Task<> seedWelcomeContent(std::shared_ptr<ClipboardHistory> history, WorkerPool &pool, CancellationToken token);

// The welcome entry's item, from the translated text and headings of the current locale.
ClipboardItem makeWelcomeHistoryItem();
// An item of two representations: RTF ("public.rtf") of the text in the system font at 16 points,
// with the first occurrence of the first heading bold at 23 points and of each further heading
// bold at 16 points (a heading the text lacks stays as it is), then the text's UTF-8 bytes.
// Throws FileError(coderInvalidValue) when no RTF comes back.
ClipboardItem makeWelcomeRichTextItem(const QString &text, const QStringList &headings);

// The sample snippet's name and text, translated at their first use and kept for the process.
const QString &welcomeSnippetName();
const QString &welcomeSnippetText();

} // namespace lumetra
