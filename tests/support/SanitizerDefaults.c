/* Defaults for sanitizer builds of the tests: a huge allocation that fails must return
   null (the buffer code handles it) instead of aborting the process. */
const char* __asan_default_options(void);
const char* __asan_default_options(void) { return "allocator_may_return_null=1:detect_leaks=1"; }
