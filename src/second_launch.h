#pragma once
// Moved to instance/second_launch.h; this name goes once its includers follow.
#include "instance/second_launch.h"
