#pragma once
// Another folder of its own level.
#include "app/items/ClipboardItemAction.h"
