#pragma once
// Shortcut labels for the screenshots: a title with its shortcut, and a title alone.
class QWidget;

namespace lumetra {

// A label on a padded background: "Type Text" with Ctrl+Return, or "Copy" without a shortcut.
QWidget *makeShortcutLabelView(bool withShortcut);

} // namespace lumetra
