// A shipped header that takes a test double: the checker must refuse it.
#pragma once

#include "testing/memory_terminal.h"
