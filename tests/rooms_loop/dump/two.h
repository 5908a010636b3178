// A loop of two headers of one room.
#pragma once

#include "dump/one.h"
