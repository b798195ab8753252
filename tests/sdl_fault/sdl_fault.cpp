// Makes one chosen SDL call of the viewer fail, so the tests can reach each of
// its failure exits on a machine where SDL works.
//
//   PERLIN_SDL_FAULT        name of the call: SDL_Init, SDL_CreateWindow,
//                           SDL_CreateRenderer, SDL_CreateTexture or
//                           SDL_LockTexture
//   PERLIN_SDL_FAULT_AFTER  calls of it let through before it fails (default 0)
//
// SDL_Init and SDL_LockTexture then return -1 and the others NULL, as SDL
// does on failure; every other call, and the chosen one before its turn, goes
// to the real SDL.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool failsNow(const char* call) {
    const char* chosen = std::getenv("PERLIN_SDL_FAULT");
    if (chosen == nullptr || std::strcmp(chosen, call) != 0) {
        return false;
    }
    // Only the chosen call ever gets here, so one counter serves them all.
    static long letThrough = 0;
    const char* after = std::getenv("PERLIN_SDL_FAULT_AFTER");
    const long allowed = after == nullptr ? 0 : std::strtol(after, nullptr, 10);
    if (letThrough < allowed) {
        ++letThrough;
        return false;
    }
    return true;
}

template <class Function>
Function realCall(const char* call) {
    void* symbol = dlsym(RTLD_NEXT, call);
    if (symbol == nullptr) {
        std::fprintf(stderr, "sdl-fault: no %s after the shim: %s\n", call, dlerror());
        std::abort();
    }
    Function function = nullptr;
    // POSIX guarantees a data pointer from dlsym can hold a function's address.
    static_assert(sizeof function == sizeof symbol);
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

}  // namespace

extern "C" {

int SDL_Init(Uint32 flags) {
    if (failsNow("SDL_Init")) {
        return -1;
    }
    static const auto real = realCall<int (*)(Uint32)>("SDL_Init");
    return real(flags);
}

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    if (failsNow("SDL_CreateWindow")) {
        return nullptr;
    }
    static const auto real = realCall<SDL_Window* (*)(const char*, int, int, int, int, Uint32)>("SDL_CreateWindow");
    return real(title, x, y, w, h, flags);
}

SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags) {
    if (failsNow("SDL_CreateRenderer")) {
        return nullptr;
    }
    static const auto real = realCall<SDL_Renderer* (*)(SDL_Window*, int, Uint32)>("SDL_CreateRenderer");
    return real(window, index, flags);
}

SDL_Texture* SDL_CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h) {
    if (failsNow("SDL_CreateTexture")) {
        return nullptr;
    }
    static const auto real = realCall<SDL_Texture* (*)(SDL_Renderer*, Uint32, int, int, int)>("SDL_CreateTexture");
    return real(renderer, format, access, w, h);
}

int SDL_LockTexture(SDL_Texture* texture, const SDL_Rect* rect, void** pixels, int* pitch) {
    if (failsNow("SDL_LockTexture")) {
        return -1;
    }
    static const auto real = realCall<int (*)(SDL_Texture*, const SDL_Rect*, void**, int*)>("SDL_LockTexture");
    return real(texture, rect, pixels, pitch);
}

}  // extern "C"
