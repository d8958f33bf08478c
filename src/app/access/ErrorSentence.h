#pragma once
// The one sentence a surface shows for a failure. Storage and authentication failures carry their
// own sentences; each file-system code has a short sentence in the manner of the desktop's file
// errors (FileError::description() stays for logs); a snippet shortcut conflict names the snippet
// that holds the shortcut; anything else gets a generic sentence. No sentence ever holds clipboard
// content. A cancellation has no sentence: it is never shown.
// Pure functions; texts come from the interface's default table in the current language.
#include "platform/support/Errors.h"

#include <QString>
#include <exception>
#include <optional>

namespace lumetra {

// True for OperationCancelled and for the file-system code userCancelled: the work stopped because
// someone asked, and nobody is told.
bool isCancellation(const std::exception_ptr &failure);

// True when the failure comes from a full disk (or quota): a file written or a database write.
bool isOutOfSpace(const std::exception_ptr &failure);

// The sentence to show for `failure`; nothing for a cancellation (and for no failure at all).
std::optional<QString> errorSentence(const std::exception_ptr &failure);

// The sentence of one file-system code. userCancelled has one too, for completeness, though
// errorSentence never shows it.
QString fileErrorSentence(FileErrorCode code);

// The sentence for any failure that has none of its own.
QString genericErrorSentence();

} // namespace lumetra
