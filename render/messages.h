#pragma once

// The fixed texts perlin-render writes after its name on standard error; the
// manual page quotes each.
namespace render_messages {

inline constexpr const char* kTerminal =
    "will not write a picture to a terminal: give -o FILE or redirect standard output";
inline constexpr const char* kOutOfMemory = "out of memory";

}  // namespace render_messages
