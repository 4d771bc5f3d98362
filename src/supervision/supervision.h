#pragma once
// Moved to backend/stopped_state.h; this name goes once its includers follow.
#include "backend/stopped_state.h"
