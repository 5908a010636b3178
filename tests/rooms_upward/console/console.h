// The room the fixture reaches up into.
#pragma once
