#pragma once
// The pages of the settings window, in sidebar order, with their stored names, titles and sidebar
// symbols; and SettingsNavigation, the browser-like history of the pages visited.
//
// Threading: plain values; the titles are read through the string tables (any thread).
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace lumetra {

enum class SettingsPage { general, shortcuts, recordingRules, typing, advanced, support };

// Every page, in sidebar order.
const QList<SettingsPage> &allSettingsPages();
// "general", "shortcuts", "recordingRules", "typing", "advanced", "support".
QString toRaw(SettingsPage page);
// The page whose name is exactly `raw` (case counts); nothing for any other text.
std::optional<SettingsPage> settingsPageFromRaw(const QString &raw);
// The page's title in the "Interface" table ("General", "Recording Rules" …).
QString settingsPageTitle(SettingsPage page);
// The symbol name of the page's sidebar icon ("gearshape", "keyboard" …).
QString settingsPageSymbol(SettingsPage page);

// The pages visited, oldest first, and the position of the one shown. `history` is never empty and
// 0 <= `index` < its size after every operation.
struct SettingsNavigation {
    QList<SettingsPage> history{SettingsPage::general};
    qsizetype index = 0;

    SettingsPage currentPage() const { return history.at(index); }
    bool canGoBack() const { return index > 0; }
    bool canGoForward() const { return index < history.size() - 1; }

    // As a browser follows a link: nothing for the current page (forward entries stay); otherwise
    // the entries after the current one are dropped and `page` is appended and shown.
    void navigate(SettingsPage page);
    // One step back or forward when there is one; the history never changes.
    void goBack();
    void goForward();

    bool operator==(const SettingsNavigation &) const = default;
};

} // namespace lumetra

Q_DECLARE_METATYPE(lumetra::SettingsPage)
Q_DECLARE_METATYPE(lumetra::SettingsNavigation)
