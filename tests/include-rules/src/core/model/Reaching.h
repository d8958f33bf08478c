#pragma once
// The data core reaching into the application.
#include "app/ui/InterfaceStrings.h"
