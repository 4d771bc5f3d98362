#pragma once
// Moved to instance/single_instance.h; this name goes once its includers follow.
#include "instance/single_instance.h"
