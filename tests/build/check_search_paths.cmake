# Fails when a program or library of the build tree has an empty entry in its library search
# path (RUNPATH or RPATH): the loader reads one as the current folder, so a library lying in the
# folder a user stands in would be loaded in place of the one meant. FILES: ;-separated list.
find_program(READELF readelf REQUIRED)
foreach(file IN LISTS FILES)
  execute_process(COMMAND "${READELF}" -d "${file}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf -d ${file} failed")
  endif()
  string(REGEX MATCHALL "\\(R(UN)?PATH\\)[^\n]*\\[[^]\n]*\\]" paths "${dynamic}")
  foreach(path IN LISTS paths)
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" entries "${path}")
    if(entries MATCHES "^:|::|:$" OR entries STREQUAL "")
      message(FATAL_ERROR "${file}: library search path [${entries}] has an empty entry, which the loader "
                          "reads as the current folder")
    endif()
  endforeach()
  message(STATUS "${file}: ${paths}")
endforeach()
