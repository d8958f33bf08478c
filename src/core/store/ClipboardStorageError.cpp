/*
 * Turns a failure case of the encrypted store into the texts that describe it: a stable log
 * string, built once at construction, and a user sentence, looked up and translated on each
 * request. Both come from switches over the same enum, so a new case needs an entry in each. A
 * separate check sorts exceptions of three unrelated types by whether they mean a full disk.
 */
#include "core/store/ClipboardStorageError.h"

#include "platform/sqlite/SqlConnection.h"
#include "platform/support/Errors.h"

#include <QCoreApplication>

namespace lumetra {

namespace {
// The sentences go through Qt's translation system under this context; the English text is the key.
constexpr const char *translationContext = "ClipboardStorageError";
} // namespace

// Dropping the status for other cases lets equality compare both fields without looking at the
// case. The log text is stored as a member because `what()` is noexcept and returns a pointer into
// it, valid while this object lives and isn't assigned to.
ClipboardStorageError::ClipboardStorageError(Case kind, std::int32_t status)
    : m_case(kind), m_status(kind == Case::keychain ? status : 0)
{
    m_what = std::string("ClipboardStorageError.") + caseName(kind);
    // For example, `keychain(-5)` gives "ClipboardStorageError.keychain(-5)", while `keyMissing()`
    // gives "ClipboardStorageError.keyMissing" with no brackets.
    if (kind == Case::keychain) {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "(" + std::string at -O2.
        m_what += '(';
        m_what += std::to_string(m_status);
        m_what += ')';
    }
}

const char *ClipboardStorageError::englishSentence(Case kind)
{
    switch (kind) {
    case Case::keychain:
        // The macro only marks the text for extraction and yields it unchanged. Its context must
        // be a literal equal to `translationContext`, or the lookup in `description()` finds no
        // translation.
        return QT_TRANSLATE_NOOP("ClipboardStorageError",
                                 "Lumetra couldn\u2019t access the keyring. Unlock your keyring and try again.");
    case Case::keyMissing:
        return QT_TRANSLATE_NOOP(
            "ClipboardStorageError",
            "The key for your clipboard history is missing from the keyring. Your database has been preserved.");
    case Case::invalidKey:
        return QT_TRANSLATE_NOOP("ClipboardStorageError",
                                 "The saved clipboard history key is invalid. Your database has been preserved.");
    case Case::inUse:
        return QT_TRANSLATE_NOOP(
            "ClipboardStorageError",
            "Another copy of Lumetra is using this clipboard history. Quit that copy and try again.");
    case Case::unavailable:
        return QT_TRANSLATE_NOOP(
            "ClipboardStorageError",
            "Lumetra couldn\u2019t open your clipboard history. Your saved data has been preserved.");
    case Case::unsupportedSchema:
        return QT_TRANSLATE_NOOP("ClipboardStorageError",
                                 "This database isn\u2019t compatible with this version of Lumetra.");
    case Case::copyFailed:
        // The sentence promises that nothing was reset, so this case fits only failures before the
        // reset changes the store; later ones belong to `resetFailed`.
        return QT_TRANSLATE_NOOP(
            "ClipboardStorageError",
            "The storage copy couldn\u2019t be saved. Nothing was reset. Choose another folder and try again.");
    case Case::resetFailed:
        return QT_TRANSLATE_NOOP(
            "ClipboardStorageError",
            "The storage copy was saved, but the reset couldn\u2019t finish. Your saved copy has been preserved.");
    case Case::outOfSpace:
        return QT_TRANSLATE_NOOP("ClipboardStorageError",
                                 "Lumetra couldn\u2019t open your clipboard history because the disk is full. Free up "
                                 "some space and try again. Your saved data has been preserved.");
    }
    // Reached only by a value outside the enum; with no `default` above, compilers can warn about
    // a case left out.
    return "";
}

const char *ClipboardStorageError::caseName(Case kind)
{
    switch (kind) {
    case Case::keychain:
        return "keychain";
    case Case::keyMissing:
        return "keyMissing";
    case Case::invalidKey:
        return "invalidKey";
    case Case::inUse:
        return "inUse";
    case Case::unavailable:
        return "unavailable";
    case Case::unsupportedSchema:
        return "unsupportedSchema";
    case Case::copyFailed:
        return "copyFailed";
    case Case::resetFailed:
        return "resetFailed";
    case Case::outOfSpace:
        return "outOfSpace";
    }
    return "";
}

bool ClipboardStorageError::isOutOfSpace(const std::exception &error) noexcept
{
    // The first matching type decides: a storage error of another case, such as `unavailable`,
    // gives false at once. Casting pointers yields null on a mismatch instead of throwing, as
    // noexcept needs.
    if (const auto *storage = dynamic_cast<const ClipboardStorageError *>(&error))
        return storage->kind() == Case::outOfSpace;
    if (const auto *file = dynamic_cast<const FileError *>(&error))
        return file->code() == FileErrorCode::fileWriteOutOfSpace;
    if (const auto *sql = dynamic_cast<const SqlError *>(&error))
        return sql->isOutOfSpace();
    return false;
}

QString ClipboardStorageError::description() const
{
    // Translated at each call, so the same error follows a later change of the installed
    // translators.
    return QCoreApplication::translate(translationContext, englishSentence(m_case));
}

} // namespace lumetra
