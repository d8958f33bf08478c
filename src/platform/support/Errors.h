#pragma once
// Failure types shared by every layer: file-system failures with the named codes the data core
// reports, decoding failures of stored formats, and the cancellation that is never shown to users.
#include <QString>
#include <exception>
#include <string>

namespace lumetra {

// The named file-system and argument failures of the data core. The names follow the codes the
// stored formats and callers agree on; `description()` is for logs only and never holds content.
enum class FileErrorCode {
    fileNoSuchFile,
    fileReadNoSuchFile,
    fileReadCorruptFile,
    fileReadUnsupportedScheme,
    fileReadInvalidFileName,
    fileReadUnknown,
    fileWriteUnknown,
    fileWriteFileExists,
    fileReadNoPermission,
    fileWriteNoPermission,
    fileWriteOutOfSpace,
    coderReadCorrupt,
    coderInvalidValue,
    validationMissingMandatoryProperty,
    userCancelled,
};

QString fileErrorCodeName(FileErrorCode code);

class FileError : public std::exception {
public:
    explicit FileError(FileErrorCode code, QString detail = {});
    FileErrorCode code() const noexcept { return m_code; }
    // The code's name, then the detail when one was given ("fileReadCorruptFile (segment tag)").
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    FileErrorCode m_code;
    QString m_detail;
    std::string m_what;
};

// A stored format (JSON, settings) did not decode. `kind` follows the usual decoding failures.
class DecodingError : public std::exception {
public:
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };
    DecodingError(Kind kind, QString message);
    Kind kind() const noexcept { return m_kind; }
    QString message() const { return m_message; }
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    QString m_message;
    std::string m_what;
};

// Work was cancelled. Never shown to the user; loops stop quietly when they meet it.
class OperationCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "operation cancelled"; }
};

// The description of any exception for a log line: our own types give their description,
// others what(). Never includes clipboard content, because none of our errors carries any.
QString errorDescription(const std::exception &error);

} // namespace lumetra
