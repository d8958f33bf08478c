#pragma once
// Texts of the detail views that take an argument. Their keys are the English sentences with
// "%lld" for a count and "%@" for a text; the default table ("Localizable") may give plural forms
// (numerus entries with "%1"). Without an entry the key itself is shown with its argument put in.
// Any thread.
#include <QString>
#include <QStringList>

namespace lumetra::detail {

// `key` (holding "%lld") for `count`, e.g. countText("%lld items", 3) gives "3 items".
QString countText(const char *key, qint64 count);
// `key` with its "%@" placeholders replaced by `arguments`, in order.
QString argumentText(const char *key, const QStringList &arguments);

} // namespace lumetra::detail
