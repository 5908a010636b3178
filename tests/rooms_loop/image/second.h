// The loop's second file.
#pragma once

#include "image/third.h"
