// KVT_ASSERT(condition, "what"): a check of an invariant the code keeps itself (a shared buffer one
// caller uses at a time, a pointer an entry point has checked, an index a caller has bounded), never
// of input: bad data keeps its refusal and message. On in debug builds and wherever KVT_ASSERTS is
// defined (the asan, tsan and fuzz presets); elsewhere the condition is not evaluated. A failure
// prints file, line, the condition and the text on standard error and aborts.
#pragma once

#if defined(KVT_ASSERTS) || !defined(NDEBUG)
#define KVT_ASSERTS_ON 1
#else
#define KVT_ASSERTS_ON 0
#endif

[[noreturn]] void KvtAssertFailed(const char* file, int line, const char* condition, const char* what);

#if KVT_ASSERTS_ON
#define KVT_ASSERT(condition, what)                                                                          \
    (static_cast<bool>(condition) ? static_cast<void>(0)                                                     \
                                  : KvtAssertFailed(__FILE__, __LINE__, #condition, what))
#else
#define KVT_ASSERT(condition, what) static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif
