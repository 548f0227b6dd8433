// ThreadSanitizer suppressions of this test binary, compiled in so that no
// option or file has to be passed to the sanitizer.
//
// oneTBB's shared library is not built with ThreadSanitizer, so the sanitizer
// does not see the synchronisation inside the pool's own task machinery; only
// reports whose innermost frame is oneTBB's header code are dropped
// (race_top), so a race in a task body is still reported. The graph code
// announces its own fork and join to the sanitizer
// (src/korvane/graph/parallel.hpp).
//
// Without ThreadSanitizer nothing calls this function.
extern "C" const char* __tsan_default_suppressions() { return "race_top:oneapi/tbb/\n"; }
