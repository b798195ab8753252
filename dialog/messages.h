#pragma once

#include <string>

#include "picture/parameters.h"

// Every text the program writes to standard output, UTF-8 byte for byte, and
// its usage line; the manual page quotes each.
namespace messages {

inline constexpr const char* kVideoInitFailed = "Ошибка инициализации видео";
// Each start-up failure's message, named by the step that failed as its exit
// code is; the texts keep the words of the program's first form.
inline constexpr const char* kWindowCreationFailed = "SDL не создало окно";
inline constexpr const char* kRendererCreationFailed = "SDL не получила доступа к рендереру";
inline constexpr const char* kTextureCreationFailed = "Все плохо с поверхностью :(";
inline constexpr const char* kPictureUploadFailed = "Не создалась поверхность из текстуры";

inline constexpr const char* kPrompt = "New ax, ay, e (spaced): ";
inline constexpr const char* kRejected =
    "Expected three integers from -2147483648 to 2147483647; the parameters are unchanged";

// The command line the program takes, as the usage error on standard error ends.
inline constexpr const char* kUsage = "usage: perlin [--help | --version]";

// " ax: 5 ay: -6 e: 7", without the line end.
std::string statusLine(const Parameters& parameters);

}  // namespace messages
