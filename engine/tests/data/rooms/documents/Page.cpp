#include "Page.h"
#include "Window.h" // rooms: expected (by name: the build refuses it too)
#include <vector>
