# Project-wide warning set; applied per target through ink_set_warnings().
function(ink_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wcast-align -Wno-missing-field-initializers
    $<$<COMPILE_LANGUAGE:CXX>:-Wshadow=local -Wnon-virtual-dtor>)
endfunction()
