# Compiler warnings shared by every target of the project.
option(CORVANE_WERROR "Treat compiler warnings as errors" OFF)

function(corvane_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(CORVANE_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
      -Wimplicit-fallthrough)
    if(CORVANE_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()
