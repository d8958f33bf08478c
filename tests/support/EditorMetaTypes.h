#pragma once

// The draft's content state and the optional field, as the editor tests put them in their data tables.
#include "app/editor/ClipboardEditorDraft.h"
#include "app/items/ClipboardEditorDestination.h"

#include <QMetaType>
#include <optional>

Q_DECLARE_METATYPE(lumetra::ClipboardEditorDraft::ContentState)
Q_DECLARE_METATYPE(std::optional<lumetra::ClipboardEditorField>)
