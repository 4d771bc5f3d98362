#pragma once
// Moved to backend/end_watch.h; this name goes once its includers follow.
#include "backend/end_watch.h"
