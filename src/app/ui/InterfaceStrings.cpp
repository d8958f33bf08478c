/*
 * Looks up interface texts and resource paths in a bundle that is checked and loaded on demand.
 * The public functions reach prepare() first, directly or through one another, so callers need no
 * set-up call. Its mutex guards the two globals that record what is already done, and a second
 * thread waits until the first has finished.
 */
#include "app/ui/InterfaceStrings.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>
#include <algorithm>
#include <limits>
#include <mutex>

namespace lumetra::strings {

namespace {

const char kInterfaceContext[] = "Interface";
const char kDefaultContext[] = "Localizable";
const char kConfirmDeleteItems[] = "confirmDeleteItems";
const char kConfirmRemoveSnippetShortcut[] = "confirmRemoveSnippetShortcut";

std::mutex g_mutex;
QTranslator *g_table = nullptr;
bool g_bundleChecked = false;

const QString &bundleFolder()
{
    static const QString folder = QStringLiteral(":/LumetraKit_LumetraAppKit.bundle");
    return folder;
}

// Finds the bundle once and, once an application object exists, installs the table.
void prepare()
{
    std::lock_guard lock(g_mutex);
    if (!g_bundleChecked) {
        if (!QDir(bundleFolder()).exists())
            qFatal("unable to find bundle named LumetraKit_LumetraAppKit");
        g_bundleChecked = true;
    }
    auto *application = QCoreApplication::instance();
    // Without an application object the table can't be installed yet: lookups then return their
    // keys, and the next call tries again.
    if (g_table || !application)
        return;
    auto *table = new QTranslator(application);
    const QString folder = bundleFolder() + QStringLiteral("/translations");
    // The current locale's table is tried first, then the English one; the process stops only when
    // both fail to load.
    if (!table->load(QLocale(), QStringLiteral("lumetra"), QStringLiteral("_"), folder) &&
        !table->load(QStringLiteral("lumetra_en"), folder)) {
        delete table;
        qFatal("unable to find bundle named LumetraKit_LumetraAppKit");
    }
    QCoreApplication::installTranslator(table);
    g_table = table;
}

} // namespace

QString bundlePath()
{
    prepare();
    return bundleFolder();
}

QString resourcePath(const QString &name)
{
    return bundlePath() + QLatin1Char('/') + name;
}

QTranslator *installedTable()
{
    prepare();
    return g_table;
}

QString interface(const char *key)
{
    prepare();
    return QCoreApplication::translate(kInterfaceContext, key);
}

QString text(const char *key)
{
    prepare();
    return QCoreApplication::translate(kDefaultContext, key);
}

QString confirmDeleteItems(qint64 count)
{
    prepare();
    // The count picks the plural form; the sentence takes the full 64-bit number as "%1".
    const int form = int(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
    const QString sentence = QCoreApplication::translate(kInterfaceContext, kConfirmDeleteItems, nullptr, form);
    // A failed lookup returns the key itself, which has no "%1" to fill.
    if (sentence == QLatin1String(kConfirmDeleteItems))
        return QString::number(count);
    return sentence.arg(count);
}

QString confirmDiscardChanges()
{
    return interface("confirmDiscardChanges");
}

QString confirmRemoveSnippetShortcut(const QString &name)
{
    prepare();
    const QString sentence = QCoreApplication::translate(kInterfaceContext, kConfirmRemoveSnippetShortcut);
    if (sentence == QLatin1String(kConfirmRemoveSnippetShortcut))
        return name;
    return sentence.arg(name);
}

} // namespace lumetra::strings
