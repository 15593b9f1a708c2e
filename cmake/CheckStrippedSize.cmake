# Fails when the stripped copy of PROGRAM is larger than LIMIT bytes.
#   cmake -DPROGRAM=<file> -DSTRIP=<strip> -DLIMIT=<bytes> -P CheckStrippedSize.cmake
# Run as a test; the program itself is left as it is.
get_filename_component(_name "${PROGRAM}" NAME)
set(_copy "${CMAKE_CURRENT_BINARY_DIR}/${_name}.size-check")
execute_process(COMMAND "${STRIP}" -o "${_copy}" "${PROGRAM}" RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "${STRIP} failed on ${PROGRAM}")
endif()
file(SIZE "${_copy}" _size)
file(REMOVE "${_copy}")
if(_size GREATER LIMIT)
  message(FATAL_ERROR "${_name} is ${_size} bytes stripped, more than ${LIMIT}: "
                      "has MuPDF's font data come back into the link?")
endif()
message(STATUS "${_name}: ${_size} bytes stripped (limit ${LIMIT})")
