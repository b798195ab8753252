// Prints the noise at the points read from standard input, one point a line as
// three numbers (decimal or hex floats), each answer as a hex float so that
// another implementation can compare it bit for bit.
//   noise-probe [--seed N | --reference] < points
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "perlin/noise_generator.h"

namespace {

std::optional<perlin::NoiseGenerator> generatorFromArguments(int argc, char** argv) {
    if (argc == 1) {
        return perlin::NoiseGenerator(0);
    }
    if (argc == 2 && std::strcmp(argv[1], "--reference") == 0) {
        return perlin::NoiseGenerator();
    }
    if (argc == 3 && std::strcmp(argv[1], "--seed") == 0) {
        char* end = nullptr;
        const unsigned long long seed = std::strtoull(argv[2], &end, 10);
        if (*argv[2] != '\0' && *end == '\0' && seed <= 0xFFFFFFFFull) {
            return perlin::NoiseGenerator(static_cast<std::uint32_t>(seed));
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<perlin::NoiseGenerator> pn = generatorFromArguments(argc, argv);
    if (!pn) {
        std::fputs("usage: noise-probe [--seed N | --reference] < points\n", stderr);
        return 2;
    }
    double x = 0;
    double y = 0;
    double z = 0;
    while (std::scanf("%la %la %la", &x, &y, &z) == 3) {
        std::printf("%a\n", pn->sample(x, y, z));
    }
    return std::ferror(stdout) != 0 ? 1 : 0;
}
