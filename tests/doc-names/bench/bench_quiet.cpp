// Shows the model once.
#include "app/shell/Model.h"
