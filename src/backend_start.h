#pragma once
// Moved to backend/bring_up.h; this name goes once its includers follow.
#include "backend/bring_up.h"
