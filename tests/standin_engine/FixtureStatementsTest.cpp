#include "EngineHarness.h"
