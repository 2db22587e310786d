# Manual pages written in scdoc: corvane_man_page(<source.N.scd>) builds
# <source.N> with scdoc (package scdoc) and installs it in section N.
# @PROJECT_VERSION@ in the source becomes the project's version.
find_program(CORVANE_SCDOC scdoc)
add_custom_target(corvane_man_pages ALL)
add_dependencies(corvane_install_files corvane_man_pages)

function(corvane_man_page source)
  get_filename_component(_name ${source} NAME_WLE)  # corvane-cli.1
  string(REGEX MATCH "[0-9]$" _section ${_name})
  if(NOT CORVANE_SCDOC)
    message(STATUS "scdoc not found: the manual page ${_name} is not built")
    return()
  endif()
  set(_page ${PROJECT_BINARY_DIR}/man/${_name})
  set(_configured ${PROJECT_BINARY_DIR}/man/${_name}.scd)
  configure_file(${source} ${_configured} @ONLY)
  add_custom_command(OUTPUT ${_page}
    COMMAND ${CORVANE_SCDOC} < ${_configured} > ${_page}
    DEPENDS ${_configured}
    COMMENT "Manual page ${_name}"
    VERBATIM)
  add_custom_target(corvane_man_${_name} DEPENDS ${_page})
  add_dependencies(corvane_man_pages corvane_man_${_name})
  install(FILES ${_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_section})
endfunction()
