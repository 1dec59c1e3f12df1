# Project-wide warning set; applied per target through ink_set_warnings().
function(ink_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wcast-align -Wno-missing-field-initializers
    # GCC 12 at -O3 reports impossible bounds inside inlined std::vector/std::string code;
    # real out-of-bounds accesses are caught by the sanitizer build and the fuzzers.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict>
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wshadow=local>)
endfunction()
