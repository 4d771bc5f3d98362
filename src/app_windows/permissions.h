#pragma once
// Moved to src/permissions.h; this name goes once its includers follow.
#include "../permissions.h"
