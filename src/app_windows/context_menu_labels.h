#pragma once
// The words of the context menu's items that the shell names itself.

#include "shell/context_menu.h"

namespace corvel {

shell::MenuLabels context_menu_labels();

}  // namespace corvel
