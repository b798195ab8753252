#include "tests/e2e/viewer_harness.h"

// Named by CMake for each test executable.
const char* e2e::viewerProgram() { return PERLIN_VIEWER_PATH; }
