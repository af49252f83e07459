#pragma once

// Which sanitizer this build runs under (`make sanitize`), for the few places that must behave otherwise
// there: a limit on a process's address space leaves AddressSanitizer and ThreadSanitizer no room for
// the shadow memory they reserve, and a test of such a limit cannot hold under them. gcc defines
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__; clang answers __has_feature.

// clang's feature test, as a macro that is 0 where the compiler has none: gcc 12 has no __has_feature,
// and a call of it cannot stand even in a branch of #if that is never taken.
#if defined(__has_feature)
#define KESTRUNE_SANITIZER_FEATURE(name) __has_feature(name)
#else
#define KESTRUNE_SANITIZER_FEATURE(name) 0
#endif

#if defined(__SANITIZE_THREAD__) || KESTRUNE_SANITIZER_FEATURE(thread_sanitizer)
#include <sanitizer/tsan_interface.h>
#define KESTRUNE_THREAD_SANITIZER 1
#else
#define KESTRUNE_THREAD_SANITIZER 0
#endif

namespace kestrune_core::sanitizers {

constexpr bool address()
{
#if defined(__SANITIZE_ADDRESS__) || KESTRUNE_SANITIZER_FEATURE(address_sanitizer)
    return true;
#else
    return false;
#endif
}

constexpr bool thread()
{
    return KESTRUNE_THREAD_SANITIZER != 0;
}

// Data that one thread hands to another through a queue of GLib (a callback on the main loop): GLib
// orders the two under locks of its own, built on futexes that ThreadSanitizer does not see, so the
// sender marks the data as handed over and the receiver as taken over. Nothing in other builds.
inline void handed_over([[maybe_unused]] void const* data)
{
#if KESTRUNE_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(data));
#endif
}

inline void taken_over([[maybe_unused]] void const* data)
{
#if KESTRUNE_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(data));
#endif
}

// Whether the sanitizer reserves terabytes of address space for its own bookkeeping, so that a limit
// on the address space (RLIMIT_AS) would leave it none.
constexpr bool reserves_address_space()
{
    return address() || thread();
}

} // namespace kestrune_core::sanitizers
