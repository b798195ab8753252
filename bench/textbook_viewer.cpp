// A plain textbook viewer, built only to measure the real one against: the same
// SDL calls and pixel format as the viewer, the noise as a textbook port, and
// a sample, a grey level, SDL_MapRGB and a stored pixel per pixel. It prints
// the same status line and prompt and reads three integers with scanf; at the
// end of input or on a quit request it tears down and returns 0.
#include <SDL.h>

#include <cstdint>
#include <cstdio>

#include "noise/textbook_noise.h"
#include "perlin/noise_generator.h"

namespace {

constexpr int kSize = 400;

void setPixel(SDL_Surface* surface, int column, int row, Uint32 value) {
    static_cast<Uint32*>(surface->pixels)[row * surface->w + column] = value;
}

void draw(SDL_Surface* surface, const TextbookNoise& noise, int ax, int ay, int e) {
    for (int i = 0; i < kSize; ++i) {
        for (int j = 0; j < kSize; ++j) {
            const double x = static_cast<double>(j) / kSize;
            const double y = static_cast<double>(i) / kSize;
            const double s = noise.sample(ax * x, ay * y, e);
            const auto grey = static_cast<Uint8>(static_cast<std::int32_t>(s * 255.0) & 0xFF);
            setPixel(surface, j, i, SDL_MapRGB(surface->format, grey, grey, grey));
        }
    }
}

bool quitRequested() {
    bool quit = false;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        quit = quit || event.type == SDL_QUIT;
    }
    return quit;
}

}  // namespace

int main(int /*argc*/, char* /*argv*/[]) {
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        return 1;
    }
    // The viewer's own setting, so that both take the same path to the screen.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Window* window = SDL_CreateWindow("Perlin", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kSize, kSize, 0);
    SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurface(0, kSize, kSize, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    if (renderer == nullptr || surface == nullptr) {
        return 2;
    }
    const TextbookNoise noise(perlin::NoiseGenerator(0).entries());
    SDL_Texture* texture = nullptr;
    int ax = 0;
    int ay = 0;
    int e = 0;
    for (;;) {
        draw(surface, noise, ax, ay, e);
        SDL_RenderClear(renderer);
        if (texture != nullptr) {
            SDL_DestroyTexture(texture);
        }
        texture = SDL_CreateTextureFromSurface(renderer, surface);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        std::printf(" ax: %d ay: %d e: %d\nNew ax, ay, e (spaced): ", ax, ay, e);
        std::fflush(stdout);
        if (std::scanf("%d %d %d", &ax, &ay, &e) != 3 || quitRequested()) {
            break;
        }
    }
    SDL_FreeSurface(surface);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
