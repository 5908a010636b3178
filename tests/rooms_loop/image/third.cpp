// Back to the first: a loop of three files, only through a source.
#include "image/first.h"
