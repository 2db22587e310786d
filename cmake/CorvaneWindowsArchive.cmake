# The Windows archive (cpack in the cross build's folder, or ./corvane.sh
# package when the mingw-w64 cross compiler is there):
# package/corvane-<version>-windows-x86_64.zip, one folder of that name with
# what cmake --install puts into bin, stripped.
#
# The programs are linked statically against the compiler's run-time
# libraries and carry the transport libraries inside. Should one of them, or
# a transport library, ever import a library that Windows does not have (one
# of the compiler's, found in its folders), the install copies it beside the
# programs; the libraries of Windows itself are left out. The end-to-end test
# runs the unpacked archive in a fresh Wine prefix, so anything still missing
# fails there.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR Brenmoor)
set(CPACK_PACKAGE_FILE_NAME corvane-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)

# Where the compiler's own libraries are: beside its libstdc++-6.dll, and the
# target's library folder (libwinpthread-1.dll).
set(_runtime_folders "")
foreach(_library libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_library}
                  OUTPUT_VARIABLE _found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${_found}" AND EXISTS "${_found}")
    get_filename_component(_folder "${_found}" DIRECTORY)
    get_filename_component(_folder "${_folder}" REALPATH)
    list(APPEND _runtime_folders "${_folder}")
  endif()
endforeach()
list(REMOVE_DUPLICATES _runtime_folders)

set(_programs "$<TARGET_FILE:corvane-cli>")
if(TARGET corvane)
  string(APPEND _programs ";$<TARGET_FILE:corvane>")
endif()
install(CODE "
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND \"${CMAKE_OBJDUMP}\")
  file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES \"${_programs}\"
    LIBRARIES \"$<TARGET_FILE:ethernetapi>\" \"$<TARGET_FILE:ethernetv2api>\"
    DIRECTORIES \"${_runtime_folders}\"
    RESOLVED_DEPENDENCIES_VAR _needed
    UNRESOLVED_DEPENDENCIES_VAR _system)
  foreach(_library IN LISTS _needed)
    file(INSTALL \"\${_library}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  endforeach()
")
include(CPack)
