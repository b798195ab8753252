// Makes one chosen SDL call of the viewer fail, or its memory run out, so the
// tests can reach each of its failure exits on a machine where SDL works.
//
//   PERLIN_SDL_FAULT        name of the call: SDL_Init, SDL_CreateWindow,
//                           SDL_CreateRenderer, SDL_CreateTexture,
//                           SDL_LockTexture, pthread_create (every thread
//                           refused, as under RLIMIT_NPROC), or "operator
//                           new" for the program's own allocations once
//                           SDL_Init has succeeded
//   PERLIN_SDL_FAULT_AFTER  calls of it let through before it fails (default 0)
//
// SDL_Init and SDL_LockTexture then return -1 and the others NULL, with
// kFaultReason as SDL's error, as SDL does on failure; operator new throws
// std::bad_alloc. Every other call, and the chosen one before its turn, goes
// to the real SDL or the C library.
#include <SDL.h>
#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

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

// What SDL_GetError says after a failure made here; the tests look for it.
constexpr const char* kFaultReason = "failure injected by sdl-fault";

void setFaultReason() {
    static const auto real = realCall<int (*)(const char*, ...)>("SDL_SetError");
    real("%s", kFaultReason);
}

bool sdlStarted = false;

}  // namespace

extern "C" {

int SDL_Init(Uint32 flags) {
    if (failsNow("SDL_Init")) {
        setFaultReason();
        return -1;
    }
    static const auto real = realCall<int (*)(Uint32)>("SDL_Init");
    const int result = real(flags);
    sdlStarted = result == 0;
    return result;
}

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    if (failsNow("SDL_CreateWindow")) {
        setFaultReason();
        return nullptr;
    }
    static const auto real = realCall<SDL_Window* (*)(const char*, int, int, int, int, Uint32)>("SDL_CreateWindow");
    return real(title, x, y, w, h, flags);
}

SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags) {
    if (failsNow("SDL_CreateRenderer")) {
        setFaultReason();
        return nullptr;
    }
    static const auto real = realCall<SDL_Renderer* (*)(SDL_Window*, int, Uint32)>("SDL_CreateRenderer");
    return real(window, index, flags);
}

SDL_Texture* SDL_CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h) {
    if (failsNow("SDL_CreateTexture")) {
        setFaultReason();
        return nullptr;
    }
    static const auto real = realCall<SDL_Texture* (*)(SDL_Renderer*, Uint32, int, int, int)>("SDL_CreateTexture");
    return real(renderer, format, access, w, h);
}

int SDL_LockTexture(SDL_Texture* texture, const SDL_Rect* rect, void** pixels, int* pitch) {
    if (failsNow("SDL_LockTexture")) {
        setFaultReason();
        return -1;
    }
    static const auto real = realCall<int (*)(SDL_Texture*, const SDL_Rect*, void**, int*)>("SDL_LockTexture");
    return real(texture, rect, pixels, pitch);
}

// The C library names its parameters with reserved names.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*), void* argument) {
    if (failsNow("pthread_create")) {
        return EAGAIN;
    }
    static const auto real =
        realCall<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
    return real(thread, attributes, run, argument);
}

}  // extern "C"

// Replaces the C++ library's allocation functions, which its array and
// nothrow forms call in turn; the matching deletes go with them.
void* operator new(std::size_t size) {
    if (sdlStarted && failsNow("operator new")) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null; operator new must not.
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

// The form that does not throw (std::stable_sort takes its buffer so) comes
// from malloc too, as these deletes free whatever either form gave.
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    if (sdlStarted && failsNow("operator new")) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, const std::nothrow_t& /*tag*/) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t /*size*/) noexcept { std::free(memory); }
