#pragma once
#include "Prompt.h"
// Documents may use base.
struct Page
{
};
