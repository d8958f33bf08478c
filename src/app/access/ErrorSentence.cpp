/*
 * Sorts a captured exception by type and picks the sentence a user gets to read for it. The
 * functions that take a failure rethrow it inside a try block, so that the catch clauses tell the
 * types apart and nothing escapes to the caller. Known types lead to a sentence of their own, or
 * to one chosen by file error code, and the rest end at one generic sentence. A null failure or a
 * cancellation has no sentence at all.
 */
#include "app/access/ErrorSentence.h"

#include "app/ui/InterfaceStrings.h"
#include "core/model/SnippetRecord.h"
#include "core/store/ClipboardStorageError.h"
#include "core/store/ItemAuthenticationRequest.h"

namespace lumetra {

bool isCancellation(const std::exception_ptr &failure)
{
    // Rethrowing a null exception_ptr is undefined, so null has to be answered before the try
    // block.
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const OperationCancelled &) {
        return true;
    } catch (const FileError &error) {
        // Cancellation comes in two forms, a type of its own and this one code of FileError; a
        // FileError with another code, such as fileReadUnknown, is a real failure.
        return error.code() == FileErrorCode::userCancelled;
    } catch (...) {
        return false;
    }
}

bool isOutOfSpace(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        // The storage check takes a std::exception, so a thrown value of an unrelated type counts
        // as not out of space.
        return ClipboardStorageError::isOutOfSpace(error);
    } catch (...) {
        return false;
    }
}

QString fileErrorSentence(FileErrorCode code)
{
    switch (code) {
    case FileErrorCode::fileNoSuchFile:
        return strings::text("The item doesn’t exist.");
    case FileErrorCode::fileReadNoSuchFile:
        return strings::text("The file couldn’t be opened because it doesn’t exist.");
    case FileErrorCode::fileReadCorruptFile:
        return strings::text("The file couldn’t be opened because it isn’t in the correct format.");
    case FileErrorCode::fileReadUnsupportedScheme:
        return strings::text("The file couldn’t be opened because this kind of content isn’t supported.");
    case FileErrorCode::fileReadInvalidFileName:
        return strings::text("The file couldn’t be opened because its name is invalid.");
    case FileErrorCode::fileReadUnknown:
        return strings::text("The file couldn’t be opened.");
    case FileErrorCode::fileWriteUnknown:
        return strings::text("The file couldn’t be saved.");
    case FileErrorCode::fileWriteFileExists:
        return strings::text("The file couldn’t be saved because a file with the same name already exists.");
    case FileErrorCode::fileReadNoPermission:
        return strings::text("The file couldn’t be opened because you don’t have permission to view it.");
    case FileErrorCode::fileWriteNoPermission:
        return strings::text("The file couldn’t be saved because you don’t have permission.");
    case FileErrorCode::fileWriteOutOfSpace:
        return strings::text("The file couldn’t be saved because there isn’t enough space.");
    case FileErrorCode::coderReadCorrupt:
        return strings::text("The data couldn’t be read because it isn’t in the correct format.");
    case FileErrorCode::coderInvalidValue:
        return strings::text("The data couldn’t be written because it isn’t valid.");
    case FileErrorCode::validationMissingMandatoryProperty:
        return strings::text("The operation couldn’t be completed because a required value is missing.");
    case FileErrorCode::userCancelled:
        return strings::text("The operation was cancelled.");
    }
    // Reached by a value that no case names. With no default label above, a compiler that checks
    // enum switches can point out a code added without a sentence.
    return genericErrorSentence();
}

QString genericErrorSentence()
{
    return strings::text("The operation couldn’t be completed.");
}

std::optional<QString> errorSentence(const std::exception_ptr &failure)
{
    // Cancellation is filtered out first: a FileError with userCancelled would otherwise reach its
    // handler below and come back as “The operation was cancelled.”
    if (!failure || isCancellation(failure))
        return std::nullopt;
    try {
        // Handlers are tried from top to bottom, so the specific types stand before
        // std::exception, which would take any of them that derives from it.
        std::rethrow_exception(failure);
    } catch (const ClipboardStorageError &error) {
        return error.description();
    } catch (const ItemAuthenticationError &error) {
        return error.description();
    } catch (const FileError &error) {
        return fileErrorSentence(error.code());
    } catch (const SnippetSaveError &error) {
        return strings::text("This shortcut is assigned to “%1”. Choose another combination.").arg(error.snippetName());
    } catch (const DecodingError &) {
        return fileErrorSentence(FileErrorCode::coderReadCorrupt);
    } catch (const std::exception &error) {
        // A write the database engine refused because the disk is full.
        if (ClipboardStorageError::isOutOfSpace(error))
            return fileErrorSentence(FileErrorCode::fileWriteOutOfSpace);
    } catch (...) {
        // Other failures may describe themselves with details that are not for users.
    }
    // Both a std::exception that is not about space and a thrown value of another type fall
    // through to here.
    return genericErrorSentence();
}

} // namespace lumetra
