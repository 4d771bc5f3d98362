#pragma once
// Moved to backend/restart.h; this name goes once its includers follow.
#include "backend/restart.h"
