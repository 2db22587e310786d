# cmake -DOBJDUMP=<objdump> -DLIBRARY=<dll> -P check_dll_exports.cmake
#
# Fails unless the export table of LIBRARY, as `objdump -p` prints it, names
# exactly the ten functions of transport/ethernet_api.h.
set(_expected
  EthernetClose EthernetFlush EthernetLastError EthernetOpen EthernetOpenLogin
  EthernetRead EthernetReceiveCallback EthernetSetPortType EthernetWrite _EthernetGetDLLVersion)

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE _dump RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${LIBRARY} failed: ${_result}")
endif()

# The name table follows "[Ordinal/Name Pointer] Table"; each entry reads
# "\t[   0] +base[   1] EthernetClose".
string(FIND "${_dump}" "[Ordinal/Name Pointer] Table" _start)
if(_start EQUAL -1)
  message(FATAL_ERROR "${LIBRARY} has no export name table")
endif()
string(SUBSTRING "${_dump}" ${_start} -1 _table)
string(FIND "${_table}" "\n\n" _end)
if(NOT _end EQUAL -1)
  string(SUBSTRING "${_table}" 0 ${_end} _table)
endif()
string(REGEX MATCHALL "\n\t\\[[ 0-9]+\\] [^\n]+" _entries "${_table}")
set(_names)
foreach(_entry IN LISTS _entries)
  string(REGEX REPLACE ".* ([A-Za-z_][A-Za-z0-9_@]*)$" "\\1" _name "${_entry}")
  list(APPEND _names ${_name})
endforeach()
list(SORT _names)
list(SORT _expected)
if(NOT _names STREQUAL _expected)
  message(FATAL_ERROR "${LIBRARY} exports\n  ${_names}\ninstead of\n  ${_expected}")
endif()
message(STATUS "${LIBRARY}: exactly the ten functions")
