#pragma once
// Its folder has no place in the layer order.
#include "app/tasks/Job.h"
