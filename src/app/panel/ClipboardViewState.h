#pragma once
// What the clipboard view reads of the panel's view model beyond its plain fields: whether the
// locked placeholder of a secure item shows, and the state the key map decides on; and, in one
// place, the model's panel operations the view calls.
//
// Threading: GUI thread only.
#include "app/clipboard/ClipboardModel.h"
#include "app/panel/PanelKeyMap.h"
#include "core/model/ClipboardEntry.h"
#include "core/model/SnippetRecord.h"

#include <optional>

namespace lumetra::panel {

// The model's panel operations, as the view uses them.
bool isBlocked(const ClipboardModel &model);
std::optional<QUuid> selectedItemID(const ClipboardModel &model);
bool isLoadingSelection(const ClipboardModel &model);
std::optional<ClipboardEntryDetails> unlockedPreviewDetails(const ClipboardModel &model);
std::optional<QString> shortcutHint(const ClipboardModel &model, int index);
void setMode(ClipboardModel &model, ClipboardDataSource mode);
void select(ClipboardModel &model, const ClipboardRecord &record);
void retryLoadingItems(ClipboardModel &model);
void setPendingSnippetDeletion(ClipboardModel &model, const std::optional<SnippetRecord> &snippet);
// Ends a Reveal being prepared and shows the panel again.
void finishReveal(ClipboardModel &model);

// Previews are active, the selected entry's details are on display, the entry is secure and no
// unlocked copy of it is: the detail pane shows the locked placeholder.
bool isShowingLockedPreview(const ClipboardModel &model);
// The state the key map reads; `composing`: the search field's input method composes.
PanelKeyState panelKeyState(const ClipboardModel &model, bool composing, const QList<QKeyCombination> &bound);

} // namespace lumetra::panel
