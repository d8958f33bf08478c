// Shows the model once. Goal: p95 <= 16 ms.
#include "app/shell/Model.h"
