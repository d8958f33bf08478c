// What users already stored stays readable: a database with its resource files and a settings file,
// written once by this program and committed under tests/data (see tests/data/README.md), are opened
// from copies and every entry, snippet, resource and setting is read back. A change that can no
// longer read them fails here.
//
// `tst_storedfixtures --write-fixtures FOLDER` writes the fixtures into FOLDER (a new, empty one)
// with the key in tests/data/database-key.hex, instead of running the test.
#include "core/history/ClipboardHistory.h"
#include "core/model/ClipboardPreferences.h"
#include "core/model/HistoryPeriod.h"
#include "core/store/ClipboardDatabaseKey.h"
#include "core/store/ClipboardStore.h"
#include "core/store/EncryptedClipboardResource.h"
#include "core/store/PayloadResolution.h"
#include "platform/settings/UserDefaults.h"
#include "platform/text/TypeIdentifiers.h"
#include "support/OffGuiThread.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdio>

using namespace lumetra;

namespace {

// The names below are shared by the writer and the tests. The store and settings names are joined
// both to the folder being written and to the data folder being read, so changing one also means
// renaming what is committed.
const QString kKeyFile = QStringLiteral("database-key.hex");
const QString kStoreFolder = QStringLiteral("store");
const QString kSettingsFile = QStringLiteral("settings.json");
// Fixed and in UTC, so the stored dates don't depend on the clock or time zone of the machine. Row
// n of the history table is dated n minutes later: row 0 at 10:00, row 6 at 10:06.
const QDateTime kFirstDate = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

// Gives an empty string when the variable is unset. initTestCase() catches that through its folder
// check, and writeFixtures() through the key it then cannot load.
QString dataFolder()
{
    return qEnvironmentVariable("LUMETRA_TEST_DATA");
}

// A picture whose PNG is larger than the store keeps inline, so that it goes to a resource file.
QImage fixtureImage()
{
    // Uses the same pixel format that comparable() converts to, so the picture in memory and the
    // one decoded from the store can be compared byte for byte.
    QImage image(48, 48, QImage::Format_RGB32);
    quint32 state = 2024; // a fixed sequence of noise, which compresses poorly
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every
            // platform. The first step gives 2024 * 1664525 + 1013904223 = 4382902823, which wraps
            // to 87935527; its top three bytes make the first pixel red 5, green 61, blue 202. The
            // lowest byte is left out of the colour. Changing the seed or a factor changes the
            // expected picture, and the committed store no longer matches it.
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, qRgb(int(state >> 24), int(state >> 16) & 0xff, int(state >> 8) & 0xff));
        }
    return image;
}

QByteArray pngOf(const QImage &image)
{
    // The buffer writes straight into this array, so the array is declared first and outlives it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Bytes to compare: a picture by its pixels, since another PNG encoder writes other bytes for it.
QByteArray comparable(const QString &typeIdentifier, const QByteArray &bytes)
{
    // Other types must come back byte for byte, so only pictures get the looser comparison.
    if (typeIdentifier != kPngType)
        return bytes;
    // Decoders may choose their own pixel format. Converting to RGB32 gives four bytes a pixel in
    // each case, with no padding at the end of a row. Bytes that are no picture give a null image
    // and so the result "0x0:", which cannot equal that of a real picture.
    const QImage image = QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
    // The size goes in front so that pictures with the same pixel bytes but another shape still
    // differ. The fixture picture becomes "48x48:" followed by 48 * 48 * 4 = 9216 bytes.
    return QByteArray::number(image.width()) + 'x' + QByteArray::number(image.height()) + ':' +
           QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
}

// A text longer than the store keeps inline.
QString longText()
{
    QString text;
    for (int line = 1; text.size() <= 6000; ++line)
        text += QStringLiteral("Line %1 of a long text that is kept in a resource file.\n").arg(line);
    return text;
}

// The writer stores these constants and the tests compare against them. Editing one breaks the
// match with the committed store until the fixtures are written again.
const QByteArray kRichText = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\pard \\b Bold\\b0  and plain\\par}";
const QByteArray kCopiedFileBytes = "Notes copied from another device.\n";
const QString kCopiedFileName = QStringLiteral("notes.txt");

ClipboardItem textItem(const QString &text)
{
    return ClipboardItem::fromText(text);
}

// The order of the representations matters: the tests compare them as a list, so rich text has to
// come back before plain text.
ClipboardItem richItem(const QString &plain)
{
    return ClipboardItem(
        {ClipboardRepresentation(kRtfType, kRichText), ClipboardRepresentation(kPlainTextType, plain.toUtf8())}, false);
}

// One stored entry or snippet as the fixture holds it.
struct FixtureEntry {
    // Left null for snippets, whose rows are matched by position instead.
    QUuid id;
    QString name; // a snippet's name; empty for history entries (their title comes from the preview)
    // No value means that no source application was recorded, and it must be read back as no value
    // rather than as an empty string.
    std::optional<QString> source;
    bool secure = false;
    std::optional<SnippetShortcut> shortcut;
    // Empty for the copied file, because its path is known only while the fixtures are being
    // written; writeFixtures() fills it in.
    QList<ClipboardItem> items; // as written, before the store moved any payload into a file
    // What was copied of a file: the representation that names it (the copy is an encrypted
    // archive of kCopiedFileName).
    bool copiedFile = false;
    // Payloads the store keeps in a resource file of its own.
    bool inResource = false;
};

// Both the writer and history() build their data from this table, and a row's position is part of
// that data: it sets the date and the access count. Inserting, moving or removing a row therefore
// requires new fixtures. Fields left out at the end of a row keep the defaults of FixtureEntry.
QList<FixtureEntry> historyFixture()
{
    // Pads the number with zeros to the twelve digits of the last UUID group, so id(5) ends in
    // 000000000005. Fixed ids let history() check that each entry kept its identity.
    const auto id = [](int n) {
        return QUuid(QStringLiteral("{6a1f0c2e-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
    };
    return {
        {id(1),
         {},
         QStringLiteral("org.gnome.TextEditor"),
         false,
         {},
         {textItem(QStringLiteral("Plain text from the fixture"))}},
        {id(2),
         {},
         QStringLiteral("org.libreoffice.LibreOffice.writer"),
         false,
         {},
         {richItem(QStringLiteral("Bold and plain"))}},
        {id(3),
         {},
         QStringLiteral("org.mozilla.firefox"),
         false,
         {},
         {ClipboardItem({ClipboardRepresentation(kURLType, QByteArray("https://example.org/fixture")),
                         ClipboardRepresentation(kPlainTextType, QByteArray("https://example.org/fixture"))},
                        false)}},
        {id(4),
         {},
         QStringLiteral("org.gnome.Loupe"),
         false,
         {},
         {ClipboardItem({ClipboardRepresentation(kPngType, pngOf(fixtureImage()))}, false)},
         false,
         true},
        {id(5), {}, SourceApp::universalClipboard().bundleID, false, {}, {}, true},
        {id(6),
         {},
         QStringLiteral("org.keepassxc.KeePassXC"),
         true,
         {},
         {textItem(QStringLiteral("correct horse battery staple"))}},
        {id(7), {}, std::nullopt, false, {}, {textItem(longText())}, false, true},
    };
}

// snippets() compares these rows by position with what the store lists, so their order has to
// match the order in which searchSnippets() returns them. The two shortcuts differ in key,
// modifiers and action, which covers both kinds of action and shows up any mix-up between them.
QList<FixtureEntry> snippetFixture()
{
    // Snippets get their ids from the store.
    SnippetShortcut typing{Qt::Key_S, SnippetShortcut::controlModifier | SnippetShortcut::shiftModifier,
                           SnippetShortcut::Action::typeText};
    SnippetShortcut copying{Qt::Key_G, SnippetShortcut::controlModifier | SnippetShortcut::optionModifier,
                            SnippetShortcut::Action::copy};
    return {
        {{},
         QStringLiteral("Signature"),
         std::nullopt,
         false,
         typing,
         {textItem(QStringLiteral("Best regards,\nThe fixture"))}},
        {{},
         QStringLiteral("Greeting"),
         QStringLiteral("org.libreoffice.LibreOffice.writer"),
         false,
         copying,
         {richItem(QStringLiteral("Bold and plain"))}},
        {{}, QStringLiteral("Vault"), std::nullopt, true, {}, {textItem(QStringLiteral("s3cret-snippet"))}},
        {{}, QStringLiteral("Handbook"), std::nullopt, false, {}, {textItem(longText())}, false, true},
    };
}

// Every key the application reads from its settings, with the value of its reader's type.
void writeSettings(UserDefaults &defaults)
{
    // Called for two files: the committed one when fixtures are written, and a fresh one in
    // settings() that serves as the reference. A key added or changed here makes settings() fail
    // until the committed file is written again.
    defaults.setInteger(ClipboardPreferences::Key::maximumTextLength, 50000);
    defaults.setString(QStringLiteral("historyPeriod"), toRaw(HistoryPeriod::threeMonths));
    // Each of the three rules gets a different mode, so a reader that confused two of them would
    // be noticed.
    ClipboardRules rules;
    rules.universalClipboard = RecordingMode::ignore;
    rules.sensitive = RecordingMode::normal;
    rules.automaticallyGenerated = RecordingMode::secure;
    ClipboardPreferences::saveContentRecordingRules(rules, defaults);
    ClipboardPreferences::saveAppRecordingRules({{QStringLiteral("org.keepassxc.KeePassXC"), RecordingMode::secure},
                                                 {QStringLiteral("org.gnome.Terminal"), RecordingMode::ignore}},
                                                defaults);
    defaults.setBool(QStringLiteral("useCompatibilityCapture"), true);
    defaults.setDictionary(
        QStringLiteral("globalShortcut.toggleClipboard"),
        {{QStringLiteral("keyCode"), qint64(Qt::Key_V)},
         {QStringLiteral("modifiers"), SnippetShortcut::commandModifier | SnippetShortcut::shiftModifier}});
    defaults.setBool(QStringLiteral("globalShortcut.typeClipboard"), false);
    defaults.setBool(QStringLiteral("swapMenuBarClicks"), true);
    defaults.setBool(QStringLiteral("shareUsageAnalyticsAndDiagnostics"), false);
    defaults.setBool(QStringLiteral("telemetryPreviousSessionEnabled"), true);
    defaults.setBool(QStringLiteral("automaticallyChecksForUpdates"), false);
    // The half checks that the fraction survives storage and the value isn't rounded to a whole
    // number.
    defaults.setDouble(QStringLiteral("lastUpdateCheckTime"), 1714557600.5);
    // Stored as the bytes of a JSON text, not as a nested object. QJsonObject keeps its keys
    // sorted, so both calls of this function produce the same bytes, with "position" before
    // "size".
    defaults.setData(QStringLiteral("clipboardPanelPlacement"),
                     QJsonDocument(QJsonObject{{QStringLiteral("size"), QJsonArray{900, 600}},
                                               {QStringLiteral("position"), QJsonArray{40, 60}}})
                         .toJson(QJsonDocument::Compact));
    defaults.setBool(QStringLiteral("hasSeenWelcome"), true);
    defaults.setInteger(QStringLiteral("typingIntervalMilliseconds"), 25);
    defaults.setBool(QStringLiteral("clipboardTypingEnabled"), true);
    defaults.setArray(QStringLiteral("keycodeTypingApps"),
                      {QStringLiteral("org.gnome.Terminal"), QStringLiteral("org.remmina.Remmina")});
}

// Builds the configuration for the store below `folder`. The writer and the tests both use it, so
// they agree on the database path and take the key from memory, not from the user's own key
// storage. The folder for temporary files is passed separately, which lets the writer keep it out
// of the fixtures.
ClipboardDatabaseConfiguration configurationIn(const QString &folder, const crypto::SecureBytes &key,
                                               const QString &temporaryFiles)
{
    auto keys = std::make_shared<InMemoryDatabaseKeyProvider>();
    keys->setStoredKey(key);
    ClipboardDatabaseConfiguration configuration;
    configuration.url = QUrl::fromLocalFile(folder + QLatin1Char('/') + kStoreFolder + QStringLiteral("/clipboard.db"));
    configuration.keyProvider = keys;
    configuration.temporaryFiles = QUrl::fromLocalFile(temporaryFiles);
    return configuration;
}

std::optional<crypto::SecureBytes> fixtureKey()
{
    QFile file(dataFolder() + QLatin1Char('/') + kKeyFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // fromHex() skips characters that are not hex digits, so a damaged file yields fewer bytes and
    // fails the size check below. A good file has 64 digits, which make 32 bytes.
    const QByteArray key = QByteArray::fromHex(file.readAll().trimmed());
    if (key.size() != 32)
        return std::nullopt;
    return crypto::SecureBytes(key);
}

// Builds the record the way history() expects to find it. With index 4, the date is 10:04 and the
// access count 4 % 3 = 1.
ClipboardEntry historyEntry(const FixtureEntry &fixture, int index, const ClipboardDatabaseConfiguration &configuration)
{
    // The title and the preview kind are both derived from the items, so they can't disagree with
    // the content. For a secure row the preview's title is passed in here too, while history()
    // expects the fixed secure title when reading back.
    const ClipboardPreview preview = storedPreview(fixture.items, configuration);
    ClipboardRecord record;
    record.id = fixture.id;
    record.title = preview.title();
    record.context = {fixture.source};
    record.date = kFirstDate.addSecs(60 * index);
    record.capturedAt = record.date;
    record.accessedCount = index % 3;
    record.previewKind = ClipboardHistory::previewKind(preview);
    record.isSecure = fixture.secure;
    return {record, fixture.items};
}

// The fixtures, written into `folder` with the committed key.
int writeFixtures(const QString &folder)
{
    const std::optional<crypto::SecureBytes> key = fixtureKey();
    if (!key) {
        std::fprintf(stderr, "no 32-byte key in %s/%s (LUMETRA_TEST_DATA)\n", qPrintable(dataFolder()),
                     qPrintable(kKeyFile));
        return 1;
    }
    // A folder that doesn't exist yet is accepted. One with content is refused, so that new files
    // never mix with those of an earlier run, whose resource files would otherwise stay beside the
    // new database.
    if (QDir(folder).exists() && !QDir(folder).isEmpty()) {
        std::fprintf(stderr, "%s is not empty\n", qPrintable(folder));
        return 1;
    }
    // Holds the temporary files and the file to be copied. It is deleted when the function
    // returns, so nothing of it ends up among the fixtures.
    QTemporaryDir scratch;
    const ClipboardDatabaseConfiguration configuration =
        configurationIn(folder, *key, scratch.filePath(QStringLiteral("Lumetra Files")));
    // A file copied from another device is stored as an encrypted copy of itself.
    const QString copied = scratch.filePath(kCopiedFileName);
    // Has to exist before the entry that names it is saved, since that entry refers to the file by
    // its URL.
    test::writeFile(copied, kCopiedFileBytes);
    {
        UserDefaults defaults(folder + QLatin1Char('/') + kSettingsFile);
        writeSettings(defaults);
        defaults.synchronize();
    }
    test::offGuiThread([&] {
        ClipboardStore store(ClipboardStorage::disk, configuration);
        store.database().open(std::chrono::nanoseconds(0));
        const QList<FixtureEntry> history = historyFixture();
        for (int index = 0; index < history.size(); ++index) {
            // A copy of the row, so that the items of the copied file can be filled in without
            // changing the table.
            FixtureEntry fixture = history[index];
            if (fixture.copiedFile)
                fixture.items = {ClipboardItem(
                    {ClipboardRepresentation(kFileURLType, urlBytes(QUrl::fromLocalFile(copied)))}, false)};
            store.history().saveHistoryEntry(historyEntry(fixture, index, configuration));
        }
        // No id is passed, so each snippet is saved as a new one, in table order.
        for (const FixtureEntry &snippet : snippetFixture())
            store.snippets().saveSnippet(std::nullopt, snippet.name, snippet.items, {snippet.source}, snippet.secure,
                                         SnippetShortcutUpdate::set(snippet.shortcut));
        // Closed before the lock file beside the database is removed and the fixtures are reported
        // as written.
        store.database().close();
    });
    // The lock file belongs to the open database and is not part of what gets committed.
    QFile::remove(configuration.url.toLocalFile() + QStringLiteral(".lock"));
    std::printf("fixtures written into %s\n", qPrintable(folder));
    return 0;
}

// Copies the tree at `from` into `to`.
bool copyTree(const QString &from, const QString &to)
{
    // Lists files only, hidden ones included, so folders are created just where a file needs them
    // and empty ones are not copied.
    QDirIterator files(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // Cuts off `from` but keeps the slash after it: with `from` "/data/store", the path
        // "/data/store/a/b" becomes `to` + "/a/b". `from` must therefore be passed without a slash
        // at its end.
        const QString target = to + path.mid(from.size());
        // QFile::copy() doesn't overwrite, so a target that already exists makes the whole copy
        // fail.
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(path, target))
            return false;
        // QFile::copy() takes over the permissions of the source. With a read-only source folder,
        // the database copy could not be written to when it is opened.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return true;
}

// Two digests are equal only if the same files hold the same bytes. The full path goes into the
// hash as well, so a renamed, added or removed file changes the result, and only digests of the
// same folder can be compared.
QByteArray digestOfTree(const QString &folder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList paths;
    while (files.hasNext())
        paths.append(files.next());
    // QDirIterator promises no order, and the hash depends on it.
    paths.sort();
    for (const QString &path : std::as_const(paths)) {
        hash.addData(path.toUtf8());
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            hash.addData(file.readAll());
    }
    return hash.result();
}

} // namespace

// The bytes of each representation of each item, by type identifier.
using Content = QList<QList<std::pair<QString, QByteArray>>>;

// An entry or snippet as the store gives it back.
struct ReadBack {
    ClipboardRecord record;
    // Stays false when the store lists a record but has no details for it; the content is then
    // empty.
    bool found = false;
    Content content;
    // True as soon as one representation of the entry is kept in a resource file.
    bool sawResource = false;
    // The title and preview kind that its stored items give.
    QString expectedTitle;
    ClipboardPreviewKind expectedKind = ClipboardPreviewKind::unknown;
};

// initTestCase() copies the committed files once into a temporary folder, and the three tests read
// those copies. history() and snippets() each open the same copied store with an object of their
// own. They collect plain values inside test::offGuiThread() and compare them only afterwards, on
// the test's own thread. At the end, cleanupTestCase() checks that the committed folder is
// unchanged.
class TestStoredFixtures : public QObject {
    Q_OBJECT

    QTemporaryDir m_copy;
    // Taken before any test runs and compared again after the last one.
    QByteArray m_committedDigest;
    // Set by initTestCase(). configuration() dereferences it without a check, so nothing may call
    // that earlier; Qt Test runs no test function if initTestCase() fails.
    std::optional<crypto::SecureBytes> m_key;

    ClipboardDatabaseConfiguration configuration() const
    {
        return configurationIn(m_copy.path(), *m_key, m_copy.filePath(QStringLiteral("Lumetra Files")));
    }

    // The bytes of every representation of `items`, resources decrypted; a copied file as the bytes
    // of the file its archive holds.
    ReadBack readBack(const std::optional<ClipboardEntryDetails> &details, const ClipboardRecord &record) const
    {
        ReadBack entry;
        entry.record = record;
        if (!details)
            return entry;
        entry.found = true;
        entry.content = contentOf(details->items, entry.sawResource);
        // Runs the present preview code over the stored items. history() then compares the result
        // with the title and kind in the record, which ties the stored record to its content.
        const ClipboardPreview preview = storedPreview(details->items, configuration());
        entry.expectedTitle = preview.title();
        entry.expectedKind = ClipboardHistory::previewKind(preview);
        return entry;
    }

    Content contentOf(const QList<ClipboardItem> &items, bool &sawResource) const
    {
        const ClipboardDatabaseConfiguration stored = configuration();
        Content content;
        for (const ClipboardItem &item : items) {
            QList<std::pair<QString, QByteArray>> representations;
            for (const ClipboardRepresentation &representation : item.representations()) {
                // Collected over all items, and before the branch for files, so a file reference
                // that counts as a resource is included.
                sawResource = sawResource || representation.isResource();
                // A file reference has no bytes of its own to compare, so the file is unpacked
                // from its archive and its content takes their place.
                if (const ClipboardFileReference *file = representation.file()) {
                    representations.append({representation.typeIdentifier, copiedFileBytes(*file, stored)});
                    continue;
                }
                // Goes through the configuration because a payload moved into a resource file has
                // to be read and decrypted from there.
                representations.append(
                    {representation.typeIdentifier,
                     comparable(representation.typeIdentifier, resolvedData(representation, stored))});
            }
            content.append(representations);
        }
        return content;
    }

    QByteArray copiedFileBytes(const ClipboardFileReference &file, const ClipboardDatabaseConfiguration &stored) const
    {
        // Problems are returned as text in place of the bytes. The check macros of Qt Test can't
        // be used here, as they leave the function without a value; the text instead shows up as a
        // mismatch in history(). Path and scope are both checked because they are dereferenced
        // below.
        if (!file.resourcePath || !file.resourceScope || file.filename != kCopiedFileName)
            return "not a stored copy of " + kCopiedFileName.toUtf8();
        // Removed again on return, so the file is read in full before that.
        QTemporaryDir extracted;
        EncryptedClipboardResource(stored).readStream(*file.resourcePath, *file.resourceScope, [&](ByteSource &source) {
            EncryptedClipboardResource::extractArchive(source, extracted.path());
        });
        // The archive holds the one file, under its name.
        if (QDir(extracted.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) !=
            QStringList{kCopiedFileName})
            return "the copy holds another tree";
        QFile copy(extracted.filePath(kCopiedFileName));
        return copy.open(QIODevice::ReadOnly) ? copy.readAll() : QByteArray("unreadable copy");
    }

    // The counterpart of contentOf() for the table's own items. It dereferences data(), so each
    // representation must carry its bytes in memory. The row of the copied file has no items,
    // which is why history() spells out its expected content.
    static Content expectedContent(const QList<ClipboardItem> &items)
    {
        Content content;
        for (const ClipboardItem &item : items) {
            QList<std::pair<QString, QByteArray>> representations;
            for (const ClipboardRepresentation &representation : item.representations())
                representations.append(
                    {representation.typeIdentifier, comparable(representation.typeIdentifier, *representation.data())});
            content.append(representations);
        }
        return content;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(dataFolder()).isDir(), "LUMETRA_TEST_DATA names no folder");
        m_key = fixtureKey();
        QVERIFY2(m_key, "tests/data/database-key.hex holds no 32-byte key");
        // Computed before anything is copied or opened, so that it describes the folder as
        // committed.
        m_committedDigest = digestOfTree(dataFolder());
        // The test reads copies: opening a database writes to it (its lease, its journal).
        QVERIFY(copyTree(dataFolder() + QLatin1Char('/') + kStoreFolder, m_copy.filePath(kStoreFolder)));
        QVERIFY(QFile::copy(dataFolder() + QLatin1Char('/') + kSettingsFile, m_copy.filePath(kSettingsFile)));
    }

    void cleanupTestCase()
    {
        // The committed fixtures are never written.
        QCOMPARE(digestOfTree(dataFolder()), m_committedDigest);
    }

    void history()
    {
        const QList<FixtureEntry> expected = historyFixture();
        // The store is created, used and destroyed inside the lambda. Only values leave it, so the
        // comparisons below need no open database.
        const QList<ReadBack> read = test::offGuiThread([&] {
            ClipboardStore store(ClipboardStorage::disk, configuration());
            store.database().open(std::chrono::nanoseconds(0));
            QList<ReadBack> entries;
            for (const ClipboardRecord &record : store.history().historyRecords())
                entries.append(readBack(store.history().historyDetails(record.id, true), record));
            return entries;
        });
        // Checked first, because the loop uses the same index for both lists.
        QCOMPARE(read.size(), expected.size());
        // Newest first: the fixture's entries were captured a minute apart, in table order.
        for (int index = 0; index < expected.size(); ++index) {
            // Turns the newest-first position into a table row. With seven rows, index 0 is row 6,
            // captured at 10:06, and index 6 is row 0.
            const int position = int(expected.size()) - 1 - index;
            const FixtureEntry &fixture = expected[position];
            const ReadBack &entry = read[index];
            QCOMPARE(entry.record.id, fixture.id);
            QVERIFY2(entry.found, qPrintable(fixture.id.toString()));
            QCOMPARE(entry.record.context.sourceAppBundleID, fixture.source);
            QCOMPARE(entry.record.isSecure, fixture.secure);
            QCOMPARE(entry.record.date, kFirstDate.addSecs(60 * position));
            QCOMPARE(entry.record.capturedAt, entry.record.date);
            QCOMPARE(entry.record.accessedCount, qint64(position % 3));
            QCOMPARE(entry.sawResource, fixture.inResource);
            if (fixture.copiedFile) {
                // One item with one representation, whose bytes are those of the unpacked file.
                QCOMPARE(entry.content, (Content{{{kFileURLType, kCopiedFileBytes}}}));
                QCOMPARE(entry.record.title, entry.expectedTitle);
                // The expected title also comes from the preview code, so this compares with a
                // fixed text as well: the file name must appear in the title.
                QVERIFY2(entry.record.title.contains(kCopiedFileName), qPrintable(entry.record.title));
                QCOMPARE(entry.record.previewKind, ClipboardPreviewKind::file);
            } else {
                QCOMPARE(entry.content, expectedContent(fixture.items));
                // A secure item's title never shows its content.
                QCOMPARE(entry.record.title,
                         fixture.secure ? ClipboardHistoryTable::secureItemTitle() : entry.expectedTitle);
                QCOMPARE(entry.record.previewKind, entry.expectedKind);
            }
        }
    }

    void snippets()
    {
        const QList<FixtureEntry> expected = snippetFixture();
        const QList<std::pair<SnippetRecord, ReadBack>> read = test::offGuiThread([&] {
            ClipboardStore store(ClipboardStorage::disk, configuration());
            store.database().open(std::chrono::nanoseconds(0));
            QList<std::pair<SnippetRecord, ReadBack>> snippets;
            // Searches with an empty text, which is expected to list every snippet; the size check
            // below fails if it doesn't.
            for (const SnippetRecord &snippet : store.snippets().searchSnippets(QString(), {}))
                snippets.append(
                    {snippet, readBack(store.snippets().snippetDetails(snippet.id(), true), snippet.record)});
            return snippets;
        });
        QCOMPARE(read.size(), expected.size());
        for (int index = 0; index < expected.size(); ++index) {
            const FixtureEntry &fixture = expected[index];
            const auto &[snippet, entry] = read[index];
            QVERIFY2(entry.found, qPrintable(fixture.name));
            // A snippet's title is its given name, even for the secure one, unlike a secure
            // history entry.
            QCOMPARE(snippet.title(), fixture.name);
            QCOMPARE(snippet.record.context.sourceAppBundleID, fixture.source);
            QCOMPARE(snippet.record.isSecure, fixture.secure);
            // Rows without a shortcut must come back with none, so this also catches a shortcut
            // attached to the wrong snippet.
            QCOMPARE(snippet.shortcut, fixture.shortcut);
            QCOMPARE(entry.sawResource, fixture.inResource);
            QCOMPARE(entry.content, expectedContent(fixture.items));
        }
    }

    void settings()
    {
        UserDefaults defaults(m_copy.filePath(kSettingsFile));
        // A second file in the same temporary folder, written by the present code. It holds what
        // the committed file should contain.
        UserDefaults written(m_copy.filePath(QStringLiteral("written.json")));
        writeSettings(written);
        // Both lists are sorted so that only the set of keys counts. A key that is missing and a
        // key that is no longer written both fail the comparison.
        QStringList keys = defaults.keys();
        keys.sort();
        QStringList expectedKeys = written.keys();
        expectedKeys.sort();
        QCOMPARE(keys, expectedKeys);
        for (const QString &key : std::as_const(expectedKeys))
            QVERIFY2(defaults.value(key) == written.value(key), qPrintable(key));
        // A file the store could not read would have been set aside.
        QCOMPARE(QDir(m_copy.path()).entryList({QStringLiteral("settings.json.damaged-*")}), QStringList());

        // Each key through its reader, as the application reads it.
        QCOMPARE(ClipboardPreferences::loadMaximumTextLength(defaults), std::optional<qint64>(50000));
        QCOMPARE(ClipboardPreferences::historyPeriod(defaults), HistoryPeriod::threeMonths);
        const ClipboardRules rules = ClipboardPreferences::loadContentRecordingRules(defaults);
        QCOMPARE(rules.universalClipboard, RecordingMode::ignore);
        QCOMPARE(rules.sensitive, RecordingMode::normal);
        QCOMPARE(rules.automaticallyGenerated, RecordingMode::secure);
        QCOMPARE(ClipboardPreferences::loadAppRecordingRules(defaults),
                 (AppRecordingRules{{QStringLiteral("org.keepassxc.KeePassXC"), RecordingMode::secure},
                                    {QStringLiteral("org.gnome.Terminal"), RecordingMode::ignore}}));
        QCOMPARE(defaults.boolValue(QStringLiteral("useCompatibilityCapture")), true);
        QCOMPARE(defaults.dictionaryValue(QStringLiteral("globalShortcut.toggleClipboard")),
                 (QVariantMap{{QStringLiteral("keyCode"), qint64(Qt::Key_V)},
                              {QStringLiteral("modifiers"),
                               SnippetShortcut::commandModifier | SnippetShortcut::shiftModifier}}));
        // A false here can't stand for a missing key, since the key lists were compared above.
        QCOMPARE(defaults.boolValue(QStringLiteral("globalShortcut.typeClipboard")), false);
        QCOMPARE(defaults.boolValue(QStringLiteral("swapMenuBarClicks")), true);
        QCOMPARE(defaults.boolValue(QStringLiteral("shareUsageAnalyticsAndDiagnostics")), false);
        QCOMPARE(defaults.boolValue(QStringLiteral("telemetryPreviousSessionEnabled")), true);
        QCOMPARE(defaults.boolValue(QStringLiteral("automaticallyChecksForUpdates")), false);
        QCOMPARE(defaults.doubleValue(QStringLiteral("lastUpdateCheckTime")), 1714557600.5);
        // Parsed again instead of compared as text. Missing data becomes an empty array, which
        // parses to an empty object and fails the two checks below.
        const QJsonObject placement =
            QJsonDocument::fromJson(
                defaults.dataValue(QStringLiteral("clipboardPanelPlacement")).value_or(QByteArray()))
                .object();
        QCOMPARE(placement.value(QStringLiteral("size")).toArray(), (QJsonArray{900, 600}));
        QCOMPARE(placement.value(QStringLiteral("position")).toArray(), (QJsonArray{40, 60}));
        QCOMPARE(defaults.boolValue(QStringLiteral("hasSeenWelcome")), true);
        QCOMPARE(defaults.integerValue(QStringLiteral("typingIntervalMilliseconds")), 25);
        QCOMPARE(defaults.boolValue(QStringLiteral("clipboardTypingEnabled")), true);
        QCOMPARE(defaults.arrayValue(QStringLiteral("keycodeTypingApps")),
                 (QVariantList{QStringLiteral("org.gnome.Terminal"), QStringLiteral("org.remmina.Remmina")}));
    }
};

int main(int argc, char **argv)
{
    // Created before the arguments are examined. It removes the options that Qt itself handles
    // from argc and argv, so the count below covers what is left.
    QGuiApplication app(argc, argv);
    // Needs the option and exactly one folder; any other command line goes to Qt Test, which reads
    // its own options from it. The writer returns 0 or 1, and qExec() returns 0 when all tests
    // pass.
    if (argc == 3 && qstrcmp(argv[1], "--write-fixtures") == 0)
        return writeFixtures(QString::fromLocal8Bit(argv[2]));
    TestStoredFixtures test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storedfixtures.moc"
