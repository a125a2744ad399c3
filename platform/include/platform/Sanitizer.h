// Whether this build runs under AddressSanitizer: code that keeps memory
// of its own for reuse (arenas, free lists) then takes every block from the
// heap instead, so that the sanitizer still sees each one made and freed.
#pragma once

namespace platform {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace platform
