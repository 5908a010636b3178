// Reaches the second file, which reaches back through the third.
#include "image/first.h"

#include "image/second.h"
