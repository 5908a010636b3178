// A port header that reaches up into the console: the checker must refuse it.
#pragma once

#include "console/console.h"
