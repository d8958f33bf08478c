/*
 * Keeps one table row of constant facts per settings page and answers the name, title and symbol
 * lookups from it. Lookups by page index the table directly, while the page list and the search by
 * stored name walk it from the top, so the row order serves as both sidebar order and index. The
 * navigation methods edit one list and a position in it, and leave that position on an existing
 * entry.
 */
#include "app/settings/SettingsPage.h"

#include "app/ui/InterfaceStrings.h"

#include <QCoreApplication>

namespace lumetra {

namespace {

struct PageFacts {
    SettingsPage page;
    const char *raw;
    const char *title;
    const char *symbol;
};

constexpr PageFacts pageFacts[] = {
    {SettingsPage::general, "general", QT_TRANSLATE_NOOP("Interface", "General"), "gearshape"},
    {SettingsPage::shortcuts, "shortcuts", QT_TRANSLATE_NOOP("Interface", "Shortcuts"), "keyboard"},
    {SettingsPage::recordingRules, "recordingRules", QT_TRANSLATE_NOOP("Interface", "Recording Rules"),
     "line.3.horizontal.decrease.circle"},
    {SettingsPage::typing, "typing", QT_TRANSLATE_NOOP("Interface", "Typing"), "text.cursor"},
    {SettingsPage::advanced, "advanced", QT_TRANSLATE_NOOP("Interface", "Advanced"), "slider.horizontal.3"},
    {SettingsPage::support, "support", QT_TRANSLATE_NOOP("Interface", "Support"), "questionmark.circle"},
};

const PageFacts &factsOf(SettingsPage page)
{
    // The enum value is the index, so the rows must stand in the enum's order: advanced is 4 and
    // reads the fifth row.
    return pageFacts[static_cast<int>(page)];
}

} // namespace

const QList<SettingsPage> &allSettingsPages()
{
    static const QList<SettingsPage> pages = [] {
        QList<SettingsPage> all;
        for (const PageFacts &facts : pageFacts)
            all.append(facts.page);
        return all;
    }();
    return pages;
}

QString toRaw(SettingsPage page)
{
    return QString::fromLatin1(factsOf(page).raw);
}

std::optional<SettingsPage> settingsPageFromRaw(const QString &raw)
{
    for (const PageFacts &facts : pageFacts) {
        if (raw == QLatin1String(facts.raw))
            return facts.page;
    }
    return std::nullopt;
}

QString settingsPageTitle(SettingsPage page)
{
    return strings::interface(factsOf(page).title);
}

QString settingsPageSymbol(SettingsPage page)
{
    return QString::fromLatin1(factsOf(page).symbol);
}

void SettingsNavigation::navigate(SettingsPage page)
{
    if (page == currentPage())
        return;
    // Forward entries go first: with general, typing, support at index 1, navigating to advanced
    // leaves general, typing, advanced at index 2.
    history.resize(index + 1);
    history.append(page);
    index = history.size() - 1;
}

void SettingsNavigation::goBack()
{
    if (canGoBack())
        --index;
}

void SettingsNavigation::goForward()
{
    if (canGoForward())
        ++index;
}

} // namespace lumetra
