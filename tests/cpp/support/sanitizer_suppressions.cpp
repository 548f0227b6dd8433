// Sanitizer suppressions of the test binaries (make tsan, make asan),
// compiled in so that no option or file has to be passed to the sanitizers.
//
// oneTBB's shared library is not built with ThreadSanitizer, so the sanitizer
// does not see the synchronisation with which the pool hands a task to another
// thread: the task objects that oneTBB's inline header code builds on one
// thread and runs on another look like races. Only reports whose innermost
// frame is oneTBB's own header code are dropped (race_top), so a race in a
// task body is still reported. The library announces its own fork and join to
// the sanitizer (src/korvane/parallel.hpp). For the same reason the memory
// that oneTBB's library allocates and frees for itself looks like racing
// writes when it changes hands between threads (the record it keeps for the
// pool's thread observer, src/korvane/pool.cpp, is allocated by the thread
// that registers the observer and freed by the worker that drops it last):
// the library's own calls to the functions the sanitizer intercepts (memory
// allocation, thread functions) are not tracked (called_from_lib). The tasks
// it runs are checked as before: a race between two task bodies is still
// reported.
//
// Arrow's memory allocator (mimalloc inside libarrow) is not instrumented
// either: its per-thread heap set-up synchronises through atomics the
// sanitizer cannot see, so the first allocations of two new threads look like
// a race inside `_mi_theap_init`, and the metadata pages it recycles when
// threads end look like racing writes inside `_mi_meta_free` (both under the
// allocator's own lock). Reports passing through those two functions are
// dropped.
//
// Without ThreadSanitizer nothing calls this function.
extern "C" const char* __tsan_default_suppressions() {
  return "race_top:oneapi/tbb/\n"
         "called_from_lib:libtbb.so\n"
         "race:_mi_theap_init\n"
         "race:_mi_meta_free\n";
}

// LeakSanitizer (with AddressSanitizer): oneTBB sometimes never frees the
// 40-byte record it allocates in `observe` when a thread observer is
// registered for an arena, once the observer is removed again: seen when a
// test's scoped pool (src/korvane/pool.hpp) ends on a loaded machine. The
// record is oneTBB's own and only such records are not reported; the
// process-wide pool's observer is never removed.
//
// Without LeakSanitizer nothing calls this function.
extern "C" const char* __lsan_default_suppressions() { return "leak:tbb::detail::r1::observe\n"; }
