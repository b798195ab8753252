#pragma once

#include <cstddef>

// How many times operator new has been called in this process so far.
std::size_t allocationsSoFar();
