#include "platform/settings/UserDefaults.h"

#include "platform/files/PrivateFiles.h"
#include "platform/settings/SettingsFolder.h"
#include "platform/support/Clock.h"
#include "platform/support/Errors.h"
#include "platform/support/FileDescriptor.h"
#include "platform/support/LogCategories.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace lumetra {

namespace {

const QString kFormatName = QStringLiteral("com.lumetra.mac.settings");
constexpr int kFormatVersion = 1;
// The largest file the app writes: the two lists that grow with the user's applications at their
// bounds below, 1,000 keycode-typing ids of the longest file name (about 300 KiB with their tags and
// indentation) and 256 KiB of application rules (342 KiB as base64), beside a few KiB for everything
// else, come to about 650 KiB; a real file is a few KiB. A larger file is not a settings file of ours
// and is not read into memory (parsing 1 MiB takes some tens of milliseconds and a few MiB).
constexpr qint64 kMaximumFileSize = 1024 * 1024;
// Nesting of arrays and dictionaries, bounded so that a hostile file cannot exhaust the stack.
constexpr int kMaximumDepth = 32;

// What one stored value may hold, at every depth: characters of a text, bytes of a data value,
// elements of an array or dictionary. A value beyond its bounds is damaged, like one that does not
// decode, so that no reader ever gets a text or list large enough to stall the interface.
struct ValueBounds {
    qsizetype characters = 1024;
    qsizetype bytes = 16 * 1024;
    qsizetype elements = 64;
};

// Every value the app stores is small (a flag, a number, a word, a shortcut, a panel placement), but
// for the lists that grow with the user's applications. Their entries are desktop-file ids, which are
// file names (at most 255 bytes); nobody has thousands of applications to list.
ValueBounds boundsOf(const QString &key)
{
    static const QHash<QString, ValueBounds> bounds = {
        // The applications typed into by key codes: an array of ids.
        {QStringLiteral("keycodeTypingApps"), {.characters = 255, .elements = 1000}},
        // The per-application recording rules: one JSON object of id and mode, at most 2,000 rules
        // of ids of 100 characters (its reader counts the rules).
        {QStringLiteral("appRecordingRules"), {.bytes = 256 * 1024}},
    };
    return bounds.value(key);
}

// Member names of the tagged values in the file: each value is an object with exactly one of them.
const QString kBool = QStringLiteral("bool");
const QString kInteger = QStringLiteral("integer");
const QString kDouble = QStringLiteral("double");
const QString kString = QStringLiteral("string");
const QString kData = QStringLiteral("data");
const QString kArray = QStringLiteral("array");
const QString kDictionary = QStringLiteral("dictionary");

void logSettingsProblem(const char *text, const QString &reason)
{
    qCCritical(appLog(), "%s%s", text, qUtf8Printable(reason));
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// ---- values in memory ----

std::optional<QVariant> normalized(const QVariant &value, int depth)
{
    if (depth > kMaximumDepth)
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong number = value.toULongLong();
        if (number > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(qlonglong(number));
    }
    case QMetaType::Float:
    case QMetaType::Double:
        return QVariant(value.toDouble());
    case QMetaType::QString:
        return value;
    case QMetaType::QByteArray:
        return value;
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString &text : value.toStringList())
            list.append(text);
        return QVariant(list);
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant &element : value.toList()) {
            auto converted = normalized(element, depth + 1);
            if (!converted)
                return std::nullopt;
            list.append(*converted);
        }
        return QVariant(list);
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.constBegin(); it != source.constEnd(); ++it) {
            auto converted = normalized(it.value(), depth + 1);
            if (!converted)
                return std::nullopt;
            map.insert(it.key(), *converted);
        }
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

// ---- the file format ----

QJsonValue encodeDouble(double number)
{
    // JSON has no infinities or NaN: they are written as text.
    if (std::isnan(number))
        return QStringLiteral("nan");
    if (std::isinf(number))
        return number > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return number;
}

QJsonObject encodeValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return {{kBool, value.toBool()}};
    case QMetaType::LongLong:
        return {{kInteger, qint64(value.toLongLong())}};
    case QMetaType::Double:
        return {{kDouble, encodeDouble(value.toDouble())}};
    case QMetaType::QString:
        return {{kString, value.toString()}};
    case QMetaType::QByteArray:
        return {{kData, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant &element : value.toList())
            array.append(encodeValue(element));
        return {{kArray, array}};
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            object.insert(it.key(), encodeValue(it.value()));
        return {{kDictionary, object}};
    }
    default:
        Q_UNREACHABLE();
        return {}; // only normalized values are ever stored
    }
}

QByteArray encodeFile(const QVariantMap &values)
{
    QJsonObject encoded;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        encoded.insert(it.key(), encodeValue(it.value()));
    const QJsonObject file{{QStringLiteral("format"), kFormatName},
                           {QStringLiteral("version"), kFormatVersion},
                           {QStringLiteral("values"), encoded}};
    return QJsonDocument(file).toJson(QJsonDocument::Indented);
}

// `oversized` is set when the value is refused for exceeding its bounds.
std::optional<QVariant> decodeValue(const QJsonValue &json, const ValueBounds &bounds, bool &oversized, int depth)
{
    const auto tooLarge = [&](qsizetype size, qsizetype bound) {
        if (size <= bound)
            return false;
        oversized = true;
        return true;
    };
    if (depth > kMaximumDepth || !json.isObject())
        return std::nullopt;
    const QJsonObject tagged = json.toObject();
    if (tagged.size() != 1)
        return std::nullopt;
    const QString tag = tagged.constBegin().key();
    const QJsonValue inner = tagged.constBegin().value();
    if (tag == kBool) {
        if (!inner.isBool())
            return std::nullopt;
        return QVariant(inner.toBool());
    }
    if (tag == kInteger) {
        // The parser keeps integral literals as 64-bit integers; anything else is not an integer.
        const QVariant number = inner.toVariant();
        if (!inner.isDouble() || number.typeId() != QMetaType::LongLong)
            return std::nullopt;
        return QVariant(number.toLongLong());
    }
    if (tag == kDouble) {
        if (inner.isDouble())
            return QVariant(inner.toDouble());
        const QString text = inner.toString();
        if (text == QLatin1String("nan"))
            return QVariant(std::numeric_limits<double>::quiet_NaN());
        if (text == QLatin1String("inf"))
            return QVariant(std::numeric_limits<double>::infinity());
        if (text == QLatin1String("-inf"))
            return QVariant(-std::numeric_limits<double>::infinity());
        return std::nullopt;
    }
    if (tag == kString) {
        if (!inner.isString())
            return std::nullopt;
        QString text = inner.toString();
        if (tooLarge(text.size(), bounds.characters))
            return std::nullopt;
        return QVariant(std::move(text));
    }
    if (tag == kData) {
        if (!inner.isString())
            return std::nullopt;
        const QString encoded = inner.toString();
        // Base64 of n bytes is 4 * ceil(n / 3) characters: what is far too large is never decoded.
        if (tooLarge(encoded.size(), (bounds.bytes + 2) / 3 * 4))
            return std::nullopt;
        auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || tooLarge(decoded.decoded.size(), bounds.bytes))
            return std::nullopt;
        return QVariant(*decoded);
    }
    if (tag == kArray) {
        if (!inner.isArray())
            return std::nullopt;
        const QJsonArray array = inner.toArray();
        if (tooLarge(array.size(), bounds.elements))
            return std::nullopt;
        QVariantList list;
        for (const QJsonValue &element : array) {
            auto decoded = decodeValue(element, bounds, oversized, depth + 1);
            if (!decoded)
                return std::nullopt;
            list.append(*decoded);
        }
        return QVariant(list);
    }
    if (tag == kDictionary) {
        if (!inner.isObject())
            return std::nullopt;
        const QJsonObject object = inner.toObject();
        if (tooLarge(object.size(), bounds.elements))
            return std::nullopt;
        QVariantMap map;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (tooLarge(it.key().size(), bounds.characters))
                return std::nullopt;
            auto decoded = decodeValue(it.value(), bounds, oversized, depth + 1);
            if (!decoded)
                return std::nullopt;
            map.insert(it.key(), *decoded);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

// The outcome of reading a settings file: the values that could be read, and why the file is not
// sound (empty when it is).
struct ReadResult {
    QVariantMap values;
    QString problem;
};

ReadResult decodeFile(const QByteArray &bytes)
{
    ReadResult result;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.problem =
            QStringLiteral("not JSON (%1 at offset %2)").arg(parseError.errorString()).arg(parseError.offset);
        return result;
    }
    const QJsonObject file = document.object();
    if (!document.isObject() || file.value(QStringLiteral("format")).toString() != kFormatName) {
        result.problem = QStringLiteral("not a settings file");
        return result;
    }
    if (file.value(QStringLiteral("version")).toInteger(-1) != kFormatVersion) {
        result.problem = QStringLiteral("unknown settings version");
        return result;
    }
    const QJsonValue values = file.value(QStringLiteral("values"));
    if (!values.isObject()) {
        result.problem = QStringLiteral("no values");
        return result;
    }
    // Values that are sound are kept even when others are not; the file is still set aside for the
    // user, because its next rewrite would drop what could not be read.
    // A value beyond its bounds counts as unreadable, and is named apart in the log.
    int unreadable = 0;
    int oversizedValues = 0;
    const QJsonObject object = values.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        bool oversized = false;
        if (auto decoded = decodeValue(it.value(), boundsOf(it.key()), oversized, 0))
            result.values.insert(it.key(), *decoded);
        else if (oversized)
            ++oversizedValues;
        else
            ++unreadable;
    }
    QStringList problems;
    if (unreadable > 0)
        problems.append(QStringLiteral("unreadable values: %1").arg(unreadable));
    if (oversizedValues > 0)
        problems.append(QStringLiteral("values beyond their size bounds: %1").arg(oversizedValues));
    result.problem = problems.join(QStringLiteral("; "));
    return result;
}

// ---- files ----

// The file that the settings path stands for: the path itself, or, when it is a symbolic link (as
// dotfile managers make them), the regular file of this user that it leads to, so that reads and
// the atomic replace go to that file and the link stays. A link to anything else is given back
// unresolved and is refused like any other item that is no file.
QString settingsFileBehind(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(encoded.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
        return path;
    char *resolved = ::realpath(encoded.constData(), nullptr);
    if (!resolved)
        return path;
    const QByteArray target(resolved);
    std::free(resolved);
    if (::lstat(target.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
        return path;
    return QFile::decodeName(target);
}

// Reads the whole file. Nothing when it does not exist; `problem` set when it cannot be read. A
// FIFO, device or link at the path is refused without waiting: it is no settings file of ours (a
// link to one is resolved by settingsFileBehind before).
std::optional<QByteArray> readSettingsFile(const QString &path, QString &problem)
{
    try {
        struct stat status {};
        const FileDescriptor fd = files::openRegularFile(path, &status);
        if (status.st_size > kMaximumFileSize) {
            problem = QStringLiteral("too large");
            return std::nullopt;
        }
        QByteArray bytes = files::readUpTo(fd.get(), kMaximumFileSize + 1);
        if (bytes.size() > kMaximumFileSize) {
            problem = QStringLiteral("too large");
            return std::nullopt;
        }
        return bytes;
    } catch (const FileError &error) {
        if (error.code() != FileErrorCode::fileReadNoSuchFile)
            problem = error.description();
        return std::nullopt;
    }
}

// Renames a damaged file to "<name>.damaged-<time>" (with a counter when taken), never replacing
// another file. Returns the new path, or nothing with `problem` set.
std::optional<QString> moveAside(const QString &path, QString &problem)
{
    const QString stem = path + QStringLiteral(".damaged-") +
                         Clock::system()->currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString target = attempt == 1 ? stem : stem + QLatin1Char('-') + QString::number(attempt);
        if (::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                        RENAME_NOREPLACE) == 0)
            return target;
        if (errno != EEXIST) {
            problem = errnoText(errno);
            return std::nullopt;
        }
    }
    problem = QStringLiteral("no free name");
    return std::nullopt;
}

// Replaces the file atomically: a private temporary file in the same folder, written, flushed and
// renamed over the old one, so that a crash leaves either the old or the new settings.
bool writeSettingsFile(const QString &path, const QByteArray &bytes, QString &problem)
{
    const QString folder = QFileInfo(path).absolutePath();
    try {
        // The folder holds only our settings: readable by the user alone.
        files::makeDirectories(folder);
        // Held until the temporary file is renamed or removed: a sweep at another start leaves it.
        const settingsfolder::WriteLock lock(folder);
        files::ExclusiveTemporaryFile temporary(folder);
        temporary.writeAll(bytes.constData(), bytes.size());
        temporary.commit(path, true);
    } catch (const FileError &error) {
        problem = error.description();
        return false;
    }
    return true;
}

} // namespace

// ---- UserDefaults ----

UserDefaults::UserDefaults(QString filePath, QObject *parent) : QObject(parent), m_filePath(std::move(filePath))
{
    load();
    m_writer = std::thread([this] { writerLoop(); });
}

UserDefaults::~UserDefaults()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_writer.join();
}

UserDefaults &UserDefaults::standard()
{
    static UserDefaults instance(standardFilePath());
    return instance;
}

QString UserDefaults::standardFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/com.lumetra.mac/settings.json");
}

void UserDefaults::load()
{
    // A folder left open to others by an older build or another umask is made private again.
    try {
        files::restrictFolderToOwner(QFileInfo(m_filePath).absolutePath());
    } catch (const FileError &error) {
        logSettingsProblem("Settings folder could not be made private: ", error.description());
    }
    // Temporary files of writes that were interrupted (a kill between a temporary file's creation
    // and its rename) go; a writer at work in another process keeps its own.
    if (const std::optional<int> removed =
            settingsfolder::removeInterruptedWrites(QFileInfo(m_filePath).absolutePath());
        removed && *removed > 0)
        qCInfo(appLog(), "Removed %d temporary files of interrupted settings writes.", *removed);

    QString problem;
    const std::optional<QByteArray> bytes = readSettingsFile(settingsFileBehind(m_filePath), problem);
    ReadResult result;
    if (bytes)
        result = decodeFile(*bytes);
    else if (!problem.isEmpty())
        result.problem = problem;
    if (result.problem.isEmpty()) {
        m_values = result.values;
        return;
    }

    // Settings never stop the app: what can be read is kept, the rest starts from the defaults, and
    // the file itself is kept for the user under another name.
    logSettingsProblem("Settings file could not be read; it was moved aside and defaults are used: ", result.problem);
    QString moveProblem;
    if (!moveAside(m_filePath, moveProblem)) {
        logSettingsProblem("Settings file could not be moved aside; settings changes will not be saved: ", moveProblem);
        m_values = result.values;
        m_fileWritable = false;
        return;
    }
    m_values = result.values;
    if (!m_values.isEmpty())
        m_generation = 1; // write the salvaged values back under the usual name
}

QVariant UserDefaults::value(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.value(key);
}

bool UserDefaults::contains(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

QStringList UserDefaults::keys() const
{
    std::lock_guard lock(m_mutex);
    return m_values.keys();
}

namespace {
template <typename T> std::optional<T> typed(const QVariant &value, QMetaType::Type type)
{
    if (value.typeId() != type)
        return std::nullopt;
    return value.value<T>();
}
} // namespace

std::optional<bool> UserDefaults::boolValue(const QString &key) const
{
    return typed<bool>(value(key), QMetaType::Bool);
}

std::optional<qint64> UserDefaults::integerValue(const QString &key) const
{
    return typed<qint64>(value(key), QMetaType::LongLong);
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const
{
    return typed<double>(value(key), QMetaType::Double);
}

std::optional<QString> UserDefaults::stringValue(const QString &key) const
{
    return typed<QString>(value(key), QMetaType::QString);
}

std::optional<QByteArray> UserDefaults::dataValue(const QString &key) const
{
    return typed<QByteArray>(value(key), QMetaType::QByteArray);
}

std::optional<QVariantList> UserDefaults::arrayValue(const QString &key) const
{
    return typed<QVariantList>(value(key), QMetaType::QVariantList);
}

std::optional<QVariantMap> UserDefaults::dictionaryValue(const QString &key) const
{
    return typed<QVariantMap>(value(key), QMetaType::QVariantMap);
}

void UserDefaults::setBool(const QString &key, bool value)
{
    store(key, QVariant(value));
}

void UserDefaults::setInteger(const QString &key, qint64 value)
{
    store(key, QVariant(qlonglong(value)));
}

void UserDefaults::setDouble(const QString &key, double value)
{
    store(key, QVariant(value));
}

void UserDefaults::setString(const QString &key, const QString &value)
{
    store(key, QVariant(value));
}

void UserDefaults::setData(const QString &key, const QByteArray &value)
{
    store(key, QVariant(value));
}

bool UserDefaults::setArray(const QString &key, const QVariantList &value)
{
    return setValue(key, QVariant(value));
}

bool UserDefaults::setDictionary(const QString &key, const QVariantMap &value)
{
    return setValue(key, QVariant(value));
}

bool UserDefaults::setValue(const QString &key, const QVariant &value)
{
    auto converted = normalized(value, 0);
    if (!converted)
        return false;
    store(key, std::move(*converted));
    return true;
}

void UserDefaults::remove(const QString &key)
{
    store(key, QVariant());
}

void UserDefaults::store(const QString &key, QVariant value)
{
    {
        std::lock_guard lock(m_mutex);
        if (value.isValid())
            m_values.insert(key, std::move(value));
        else
            m_values.remove(key);
        ++m_generation;
    }
    m_wake.notify_all();
    Q_EMIT changed(key);
}

bool UserDefaults::synchronize()
{
    std::unique_lock lock(m_mutex);
    const quint64 target = m_generation;
    m_wake.wait(lock, [&] { return m_writtenGeneration >= target; });
    return m_lastWriteSucceeded;
}

void UserDefaults::writerLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || m_generation != m_writtenGeneration; });
        if (m_generation == m_writtenGeneration)
            return; // stopping, and nothing left to write
        // Several quick changes end up in one write of the newest values.
        const quint64 generation = m_generation;
        const QVariantMap snapshot = m_values;
        const bool writable = m_fileWritable;
        lock.unlock();
        QString problem;
        bool ok = false;
        if (writable) {
            ok = writeSettingsFile(settingsFileBehind(m_filePath), encodeFile(snapshot), problem);
            if (!ok)
                logSettingsProblem("Settings could not be saved: ", problem);
        }
        lock.lock();
        m_writtenGeneration = generation;
        m_lastWriteSucceeded = ok;
        m_wake.notify_all();
    }
}

} // namespace lumetra
