#pragma once
// The typed settings store: one JSON file of keyed values that keep their type (bool, integer,
// double, string, data, array, dictionary), so that a value of another type reads as absent.
// Thread-safe: reads and writes may come from any thread. Writes change the values in memory at
// once and emit `changed` on the writing thread; the file is rewritten atomically (mode 0600) by a
// writer thread of the store, so callers never block on the disk.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace lumetra {

class UserDefaults : public QObject {
    Q_OBJECT

public:
    // Reads the settings file at `filePath` (created on the first write). A file that cannot be read
    // as settings is moved aside beside it, never deleted, and the store starts empty.
    explicit UserDefaults(QString filePath, QObject *parent = nullptr);
    // Writes what is still pending, then stops the writer thread.
    ~UserDefaults() override;
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    // The application's store, made on first use: $XDG_CONFIG_HOME/com.lumetra.mac/settings.json.
    static UserDefaults &standard();
    static QString standardFilePath();

    QString filePath() const { return m_filePath; }

    // The stored value, or an invalid QVariant. Its type is one of bool, qlonglong, double, QString,
    // QByteArray, QVariantList and QVariantMap (lists and maps hold values of these types).
    QVariant value(const QString &key) const;
    bool contains(const QString &key) const;
    QStringList keys() const;

    // Typed reads: none when the key is absent or holds a value of another type.
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> integerValue(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QByteArray> dataValue(const QString &key) const;
    std::optional<QVariantList> arrayValue(const QString &key) const;
    std::optional<QVariantMap> dictionaryValue(const QString &key) const;

    void setBool(const QString &key, bool value);
    void setInteger(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setString(const QString &key, const QString &value);
    void setData(const QString &key, const QByteArray &value);
    // False, and nothing stored, when an element has an unsupported type (see setValue).
    bool setArray(const QString &key, const QVariantList &value);
    bool setDictionary(const QString &key, const QVariantMap &value);
    // Stores any value of the supported types (other integer types become qlonglong). Returns false
    // and changes nothing when the value, or something inside it, has another type.
    bool setValue(const QString &key, const QVariant &value);
    // Removes the key; a change is announced even when it was absent.
    void remove(const QString &key);

    // Blocks until every write made so far is on disk. False when the latest file write failed
    // (the values stay in memory and the next write tries again).
    bool synchronize();

Q_SIGNALS:
    // Emitted after every write or removal, on the thread that made it, with the key concerned.
    void changed(const QString &key);

private:
    void load();
    void store(const QString &key, QVariant value);
    void scheduleWrite();
    void writerLoop();

    const QString m_filePath;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    QVariantMap m_values;
    quint64 m_generation = 0;        // bumped by every change
    quint64 m_writtenGeneration = 0; // the generation the file holds (or failed to hold)
    bool m_lastWriteSucceeded = true;
    bool m_fileWritable = true; // false when a damaged file could not be moved out of the way
    bool m_stopping = false;
    std::thread m_writer;
};

} // namespace lumetra
