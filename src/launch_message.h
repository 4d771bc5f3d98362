#pragma once
// Moved to instance/launch_message.h; this name goes once its includers follow.
#include "instance/launch_message.h"
