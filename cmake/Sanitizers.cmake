# The sanitizer builds of `make sanitize`: KESTRUNE_SANITIZER=address builds every target of the project
# with AddressSanitizer and UndefinedBehaviorSanitizer, =thread with ThreadSanitizer. Undefined behaviour
# stops the program (no recovery), so a test that meets it fails instead of printing a line and passing.
# The flags are global: the libraries, the private libraries the program loads, the PDF reader, the
# programs and the tests all carry the same runtime. The libraries of the system are not instrumented.
set(KESTRUNE_SANITIZER "" CACHE STRING "Build with a sanitizer: address (with undefined) or thread")
set_property(CACHE KESTRUNE_SANITIZER PROPERTY STRINGS "" address thread)

if(KESTRUNE_SANITIZER STREQUAL "address")
  set(kestrune_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(KESTRUNE_SANITIZER STREQUAL "thread")
  set(kestrune_sanitizer_flags -fsanitize=thread)
elseif(NOT KESTRUNE_SANITIZER STREQUAL "")
  message(FATAL_ERROR "KESTRUNE_SANITIZER is address, thread or empty, not '${KESTRUNE_SANITIZER}'")
endif()

if(kestrune_sanitizer_flags)
  if(KESTRUNE_FUZZ)
    message(FATAL_ERROR "the fuzzing build brings its own sanitizers; leave KESTRUNE_SANITIZER empty")
  endif()
  # Frame pointers keep the reports' stacks whole through the optimised code.
  add_compile_options(${kestrune_sanitizer_flags} -fno-omit-frame-pointer)
  add_link_options(${kestrune_sanitizer_flags})
endif()

# kestrune_without_sanitizer(<target>): builds a test's stand-in for an outside program without the
# sanitizer, as the program it stands for is: it then starts as fast as that one, which the deadlines of
# the tests that run it count on.
function(kestrune_without_sanitizer target)
  if(NOT kestrune_sanitizer_flags)
    return()
  endif()
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(REMOVE_ITEM options ${kestrune_sanitizer_flags} -fno-omit-frame-pointer)
      set_target_properties(${target} PROPERTIES ${property} "${options}")
    endif()
  endforeach()
endfunction()
