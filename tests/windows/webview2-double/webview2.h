#pragma once
// The SDK's header as this folder includes it: it wants the COM headers in
// front of it, and EventToken.h on the include path (wx carries one).

#include <windows.h>

#include <objidl.h>

#include <WebView2.h>
