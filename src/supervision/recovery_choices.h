#pragma once
// Moved to backend/recovery_choices.h; this name goes once its includers follow.
#include "backend/recovery_choices.h"
