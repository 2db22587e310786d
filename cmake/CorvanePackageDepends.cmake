# Run by cpack: the packages that the transport libraries inside the
# executables need and the executables themselves do not, as dpkg-shlibdeps
# says, become CPACK_DEBIAN_PACKAGE_DEPENDS (CPack adds them to what
# dpkg-shlibdeps finds for the package's own files).
#
# Input: CORVANE_EMBEDDED_LIBRARIES, CORVANE_EXECUTABLES (files of the build).

# The shlibs:Depends of `files`, as a list of "package (>= version)" items.
function(corvane_shlibdeps out)
  set(work ${CPACK_PACKAGE_DIRECTORY}/corvane-shlibdeps)
  file(MAKE_DIRECTORY ${work}/debian)
  file(TOUCH ${work}/debian/control)  # dpkg-shlibdeps reads it, whatever it holds
  set(arguments "")
  foreach(file IN LISTS ARGN)
    list(APPEND arguments -e ${file})
  endforeach()
  execute_process(COMMAND dpkg-shlibdeps -O ${arguments}
    WORKING_DIRECTORY ${work} OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
  file(REMOVE_RECURSE ${work})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${errors}")
  endif()
  string(REGEX REPLACE "^.*shlibs:Depends=([^\n]*).*$" "\\1" text "${text}")
  string(REPLACE ", " ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_DEBIAN_PACKAGE_DEPENDS)
  corvane_shlibdeps(_libraries ${CORVANE_EMBEDDED_LIBRARIES})
  corvane_shlibdeps(_executables ${CORVANE_EXECUTABLES})
  set(_known "")
  foreach(_item IN LISTS _executables)
    string(REGEX REPLACE " .*" "" _package "${_item}")
    list(APPEND _known ${_package})
  endforeach()
  set(_extra "")
  foreach(_item IN LISTS _libraries)
    string(REGEX REPLACE " .*" "" _package "${_item}")
    if(NOT _package IN_LIST _known)
      list(APPEND _extra "${_item}")
    endif()
  endforeach()
  list(JOIN _extra ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
  message(STATUS "The transport libraries inside the executables add: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
endif()
