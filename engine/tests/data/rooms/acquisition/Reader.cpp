#include "../base/Prompt.h"
#include "../shell/Window.h" // rooms: expected (through a relative path: only this check sees it)
#include <Page.h> // rooms: expected (angle brackets, a room above)
#include "Unknown.h"
