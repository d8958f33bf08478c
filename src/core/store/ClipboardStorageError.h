#pragma once
// The failure of locating the key, opening, checking and resetting the encrypted store. Each case
// carries the sentence the interface shows; the value is immutable and safe to share across threads.
#include <QString>
#include <cstdint>
#include <exception>
#include <string>

namespace lumetra {

class ClipboardStorageError : public std::exception {
public:
    enum class Case {
        keychain,
        keyMissing,
        invalidKey,
        inUse,
        unavailable,
        unsupportedSchema,
        copyFailed,
        resetFailed,
        outOfSpace
    };

    static ClipboardStorageError keychain(std::int32_t status) { return ClipboardStorageError(Case::keychain, status); }
    static ClipboardStorageError keyMissing() { return ClipboardStorageError(Case::keyMissing); }
    static ClipboardStorageError invalidKey() { return ClipboardStorageError(Case::invalidKey); }
    static ClipboardStorageError inUse() { return ClipboardStorageError(Case::inUse); }
    static ClipboardStorageError unavailable() { return ClipboardStorageError(Case::unavailable); }
    static ClipboardStorageError unsupportedSchema() { return ClipboardStorageError(Case::unsupportedSchema); }
    static ClipboardStorageError copyFailed() { return ClipboardStorageError(Case::copyFailed); }
    static ClipboardStorageError resetFailed() { return ClipboardStorageError(Case::resetFailed); }
    // The store could not open because the disk (or the user's quota) is full.
    static ClipboardStorageError outOfSpace() { return ClipboardStorageError(Case::outOfSpace); }

    // Whether a failure of the store's files or database means the disk (or quota) is full: this
    // error's outOfSpace, a file error fileWriteOutOfSpace, or an engine error from a full disk.
    static bool isOutOfSpace(const std::exception &error) noexcept;

    Case kind() const noexcept { return m_case; }
    // The keyring's status code; 0 for every case but `keychain`.
    std::int32_t status() const noexcept { return m_status; }

    // The user-facing sentence of the case in the current language (English when untranslated).
    QString description() const;
    // The English sentence of a case: the translation key and the fallback.
    static const char *englishSentence(Case kind);
    // The case's name ("keyMissing"), for logs.
    static const char *caseName(Case kind);

    const char *what() const noexcept override { return m_what.c_str(); }

    // Same case, and for `keychain` the same status.
    bool operator==(const ClipboardStorageError &other) const noexcept
    {
        return m_case == other.m_case && m_status == other.m_status;
    }

private:
    explicit ClipboardStorageError(Case kind, std::int32_t status = 0);

    Case m_case;
    std::int32_t m_status;
    std::string m_what;
};

} // namespace lumetra
