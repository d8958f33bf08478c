// The top sees every level below it.
#include "app/shell/Fine.h"
#include "app/ui/InterfaceStrings.h"
