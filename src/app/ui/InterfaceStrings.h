#pragma once
// The interface bundle and its two string tables.
//
// The bundle is the Qt resource folder ":/LumetraKit_LumetraAppKit.bundle" compiled into the app
// library (icons, string tables). Interface texts use their English text as key and are looked up
// through Qt's translation system in one of two contexts: "Interface" for the texts held as
// localized resources (command, action and page titles, many button, menu and confirmation texts,
// the accessors below), "Localizable" (the default table) for everything else (labels, captions,
// messages, window titles). A key missing from its table shows as the key.
//
// The first lookup finds the bundle and installs the string table of the current locale (English
// when there is none for it); safe for concurrent first use from any thread, later read-only.
#include <QString>

class QTranslator;

namespace lumetra::strings {

// The bundle's resource folder; stops the process with "unable to find bundle named
// LumetraKit_LumetraAppKit" when the resources are missing (an installation fault).
QString bundlePath();
// A resource inside the bundle, e.g. resourcePath("icons/lumetra.svg").
QString resourcePath(const QString &name);
// The string table installed for the current locale (tests remove and reinstall it).
QTranslator *installedTable();

// A text of the table "Interface".
QString interface(const char *key);
// A text of the default table.
QString text(const char *key);

// The confirmation before the editor deletes the selected items ("Delete 3 items?"). Shows the count
// alone when the table lacks the key.
QString confirmDeleteItems(qint64 count);
// The question before the editor drops a draft's unsaved changes ("Discard changes?").
QString confirmDiscardChanges();
// The confirmation before a snippet's shortcut is removed. Shows the name alone when the table lacks
// the key.
QString confirmRemoveSnippetShortcut(const QString &name);

} // namespace lumetra::strings
