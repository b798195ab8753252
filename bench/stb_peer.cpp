// The float peer, compiled once here and called out of line like the baseline.
#define STB_PERLIN_IMPLEMENTATION
#include <stb/stb_perlin.h>
