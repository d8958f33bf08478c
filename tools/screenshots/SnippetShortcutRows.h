#pragma once
// The snippet editor's shortcut row for the screenshots.
#include <QString>
#include <functional>

namespace lumetra {

class GlobalHotKeyRegistry;

// Writes "snippet-shortcut-row-empty" (no combination), "-copy" and "-type-text" (a combination
// with each action), "-type-text-disabled" (the open picker of content that cannot be typed) and
// "-refusal" (the alert refusing a combination another snippet holds) through `file` (view name →
// path). False when one could not be written.
bool captureSnippetShortcutRows(GlobalHotKeyRegistry &hotKeys, const std::function<QString(const char *)> &file);

} // namespace lumetra
