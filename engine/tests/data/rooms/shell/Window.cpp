#include "Window.h"
#include "../documents/Page.h"
#include "Prompt.h"
