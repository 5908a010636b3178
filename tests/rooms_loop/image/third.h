// The loop's third file.
#pragma once
