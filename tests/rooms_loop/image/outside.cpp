// Includes a file of the loop without being on it: the checker must not name it.
#include "image/first.h"
