#pragma once
// Texts of the detail views that take an argument. Their keys are the English sentences with
// "%lld" for a count and "%@" for a text; the default table ("Localizable") may give plural forms
// (numerus entries with "%1"). Without an entry the key itself is shown with its argument put in.
// Any thread.
#include <QLocale>
#include <QString>
#include <QStringList>

namespace lumetra::detail {

// `key` (holding "%lld") for `count`, e.g. countText("%lld items", 3) gives "3 items".
QString countText(const char *key, qint64 count);
// The same with the count's digits grouped as `locale` groups them ("200,000 characters" in en_US,
// "200.000 Zeichen" in de_DE). The C locale, whose numbers Qt leaves ungrouped, groups as American
// English does: its separators are that locale's already, and a limit of 10000000 is hard to read.
QString groupedCountText(const char *key, qint64 count, const QLocale &locale = QLocale());
// `count` grouped as groupedCountText groups it.
QString groupedNumber(qint64 count, const QLocale &locale = QLocale());
// `key` with its "%@" placeholders replaced by `arguments`, in order.
QString argumentText(const char *key, const QStringList &arguments);

} // namespace lumetra::detail
