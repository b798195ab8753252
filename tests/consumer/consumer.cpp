// A user's program of the installed library, built with flags of its own.
//   perlin-consumer [--seed N | --reference] < points
//       The sample at each point read (three hex or decimal doubles a line),
//       as a hex double.
//   perlin-consumer --picture-digest AX AY E
//       FNV-1a over the bits of every sample of the 400 x 400 picture at seed
//       0, sampled as one grid: x = AX * (j / 400), y = AY * (i / 400), z = E.
#include <perlin/grid_sampler.h>
#include <perlin/noise_generator.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr std::size_t kSize = 400;

std::uint64_t pictureDigest(double ax, double ay, double e) {
    std::vector<double> xs(kSize);
    std::vector<double> ys(kSize);
    for (std::size_t k = 0; k < kSize; ++k) {
        xs[k] = ax * (static_cast<double>(k) / static_cast<double>(kSize));
        ys[k] = ay * (static_cast<double>(k) / static_cast<double>(kSize));
    }
    std::vector<double> samples(kSize * kSize);
    perlin::GridSampler sampler;
    sampler.sample(perlin::NoiseGenerator(0), xs.data(), xs.size(), ys.data(), ys.size(), e, samples.data(),
                   samples.size());
    std::uint64_t digest = 0xCBF29CE484222325u;
    for (const double s : samples) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &s, sizeof bits);
        for (int byte = 0; byte < 8; ++byte) {
            digest = (digest ^ ((bits >> (8 * byte)) & 0xFFu)) * 0x100000001B3u;
        }
    }
    return digest;
}

std::optional<perlin::NoiseGenerator> generatorFromArguments(int argc, char** argv) {
    if (argc == 1) {
        return perlin::NoiseGenerator(0);
    }
    if (argc == 2 && std::strcmp(argv[1], "--reference") == 0) {
        return perlin::NoiseGenerator();
    }
    if (argc == 3 && std::strcmp(argv[1], "--seed") == 0) {
        return perlin::NoiseGenerator(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--picture-digest") == 0) {
        const std::uint64_t digest =
            pictureDigest(std::strtod(argv[2], nullptr), std::strtod(argv[3], nullptr), std::strtod(argv[4], nullptr));
        std::printf("0x%016" PRIX64 "\n", digest);
        return 0;
    }
    const std::optional<perlin::NoiseGenerator> pn = generatorFromArguments(argc, argv);
    if (!pn) {
        std::fputs("usage: perlin-consumer [--seed N | --reference] < points | --picture-digest AX AY E\n", stderr);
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
