#pragma once
// Moved to backend/backend_state.h; this name goes once its includers follow.
#include "backend/backend_state.h"
