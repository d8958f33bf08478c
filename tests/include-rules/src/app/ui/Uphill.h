#pragma once
// A lower folder reaching up to the composition root.
#include "app/shell/AppModel.h"
