# Optional sanitizer builds: -DCORVANE_SANITIZE=address (ASan+UBSan) or thread.
set(CORVANE_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")

function(corvane_apply_sanitizers target)
  if(CORVANE_SANITIZE STREQUAL "address")
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  elseif(CORVANE_SANITIZE STREQUAL "thread")
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
endfunction()
