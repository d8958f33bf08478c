// Named relative to its own folder.
#include "../ui/Uphill.h"
