// The loop's first file: its header is plain, its source reaches on.
#pragma once
