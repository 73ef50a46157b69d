#pragma once

// RFDOCK_SANITIZED_BUILD is defined where this tree runs under AddressSanitizer or ThreadSanitizer,
// whose allocators keep freed memory a while and whose runtimes need descriptors of their own. GCC
// says so with __SANITIZE_*__, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RFDOCK_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RFDOCK_SANITIZED_BUILD 1
#endif
#endif
