#pragma once
// What the clipboard view reads of the panel's view model beyond its plain fields: whether the
// locked placeholder of a secure item shows, and the state the key map decides on.
//
// Threading: GUI thread only.
#include "app/clipboard/ClipboardModel.h"
#include "app/panel/PanelKeyMap.h"
#include "core/model/ClipboardEntry.h"
#include "core/model/SnippetRecord.h"

#include <optional>

namespace lumetra::panel {

// Previews are active, the selected entry's details are on display and belong to the selection
// (no query in flight, no chosen row loading: hasReadySelection), the entry is secure and the model
// has no unlocked copy of it (unlockedPreviewDetails): the detail pane shows the locked placeholder
// of the selected entry, whose unlock Return presses.
bool isShowingLockedPreview(const ClipboardModel &model);
// The state the key map reads; `composing`: the search field's input method composes.
PanelKeyState panelKeyState(const ClipboardModel &model, bool composing, const QList<QKeyCombination> &bound);

} // namespace lumetra::panel
