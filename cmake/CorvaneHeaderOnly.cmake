# The header-only libraries of the command-line tool, from Debian's packages:
# CLI11 (options) and nlohmann-json (JSON), as the targets CLI11::CLI11 and
# nlohmann_json::nlohmann_json.
#
# A cross build for Windows cannot take /usr/include as an include folder (the
# C library's headers there would hide the target's), so it gets a folder of
# its own in the build tree that links to just these two libraries' headers.
if(CMAKE_CROSSCOMPILING)
  set(CORVANE_HOST_INCLUDE /usr/include CACHE PATH "Where the host keeps CLI11's and nlohmann-json's headers")
  set(_headers ${PROJECT_BINARY_DIR}/header-only)
  file(MAKE_DIRECTORY ${_headers})
  foreach(_dir CLI nlohmann)
    if(NOT EXISTS ${CORVANE_HOST_INCLUDE}/${_dir})
      message(FATAL_ERROR "${CORVANE_HOST_INCLUDE}/${_dir} is missing: install libcli11-dev and nlohmann-json3-dev")
    endif()
    file(CREATE_LINK ${CORVANE_HOST_INCLUDE}/${_dir} ${_headers}/${_dir} SYMBOLIC)
  endforeach()
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_headers})
else()
  find_package(CLI11 2.1 CONFIG REQUIRED)
  find_package(nlohmann_json 3.10 CONFIG REQUIRED)
endif()
