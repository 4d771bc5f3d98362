#pragma once
// How many of the double's COM objects of each kind are still referenced:
// written at unload, where an unbalanced AddRef or Release shows.

#include "log.h"

namespace corvel::webview2_double {

void object_made(const char* kind);
void object_freed(const char* kind);

// {"environment": 0, "controller": 1, ...}, every kind ever made.
Json live_objects();

}  // namespace corvel::webview2_double
