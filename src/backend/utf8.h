#pragma once
// Moved to text/utf8.h; this name goes once its includers follow.
#include "text/utf8.h"
