/*
 * Turns failures into log text. Both error types build their description once, in the constructor,
 * and keep it as a std::string, so what() can hand out a pointer without allocating or throwing.
 * errorDescription picks the text by the exception's dynamic type and falls back to what() for
 * other types.
 */
#include "platform/support/Errors.h"

namespace lumetra {

QString fileErrorCodeName(FileErrorCode code)
{
    // There is no default case, so the compiler can warn when a new enumerator lacks a name; a
    // value outside the enumeration ends at "unknown" below.
    switch (code) {
    case FileErrorCode::fileNoSuchFile:
        return QStringLiteral("fileNoSuchFile");
    case FileErrorCode::fileReadNoSuchFile:
        return QStringLiteral("fileReadNoSuchFile");
    case FileErrorCode::fileReadCorruptFile:
        return QStringLiteral("fileReadCorruptFile");
    case FileErrorCode::fileReadUnsupportedScheme:
        return QStringLiteral("fileReadUnsupportedScheme");
    case FileErrorCode::fileReadInvalidFileName:
        return QStringLiteral("fileReadInvalidFileName");
    case FileErrorCode::fileReadUnknown:
        return QStringLiteral("fileReadUnknown");
    case FileErrorCode::fileWriteUnknown:
        return QStringLiteral("fileWriteUnknown");
    case FileErrorCode::fileWriteFileExists:
        return QStringLiteral("fileWriteFileExists");
    case FileErrorCode::fileReadNoPermission:
        return QStringLiteral("fileReadNoPermission");
    case FileErrorCode::fileWriteNoPermission:
        return QStringLiteral("fileWriteNoPermission");
    case FileErrorCode::fileWriteOutOfSpace:
        return QStringLiteral("fileWriteOutOfSpace");
    case FileErrorCode::coderReadCorrupt:
        return QStringLiteral("coderReadCorrupt");
    case FileErrorCode::coderInvalidValue:
        return QStringLiteral("coderInvalidValue");
    case FileErrorCode::validationMissingMandatoryProperty:
        return QStringLiteral("validationMissingMandatoryProperty");
    case FileErrorCode::userCancelled:
        return QStringLiteral("userCancelled");
    }
    return QStringLiteral("unknown");
}

// description() reads m_code and m_detail while m_what is being built, so m_what must stay
// declared after both in the class.
FileError::FileError(FileErrorCode code, QString detail)
    : m_code(code), m_detail(std::move(detail)), m_what(description().toStdString())
{}

QString FileError::description() const
{
    const QString name = fileErrorCodeName(m_code);
    return m_detail.isEmpty() ? name : name + QStringLiteral(" (") + m_detail + QLatin1Char(')');
}

DecodingError::DecodingError(Kind kind, QString message)
    : m_kind(kind), m_message(std::move(message)), m_what(description().toStdString())
{}

QString DecodingError::description() const
{
    // Indexed by the numeric value of Kind, so the order must match the enumeration: typeMismatch
    // is 2 and picks the third name. A new kind needs its entry here, or the index runs past the
    // array.
    static const char *const names[] = {"keyNotFound", "valueNotFound", "typeMismatch", "dataCorrupted"};
    return QString::fromLatin1(names[static_cast<int>(m_kind)]) + QStringLiteral(": ") + m_message;
}

QString errorDescription(const std::exception &error)
{
    if (auto *file = dynamic_cast<const FileError *>(&error))
        return file->description();
    if (auto *decoding = dynamic_cast<const DecodingError *>(&error))
        return decoding->description();
    return QString::fromUtf8(error.what());
}

} // namespace lumetra
