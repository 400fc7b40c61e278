# Runs test_pelmix.m in a real Octave and checks what the library printed there on standard
# output, which Octave itself cannot capture: the warning of the second settings file, once.
#   cmake -DOCTAVE=<octave-cli> -DSCRIPT=<test_pelmix.m> -P run_pelmix.cmake
execute_process(COMMAND "${OCTAVE}" --no-gui --norc --quiet "${SCRIPT}"
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0 OR NOT _out MATCHES "Pelmix: all checks passed")
  message(FATAL_ERROR "test_pelmix.m failed (${_rc}):\n${_out}\n${_err}")
endif()
# A semicolon would split CMake's list of matches.
string(REPLACE ";" "," _out "${_out}")
string(REGEX MATCHALL "WARNING: dllRun[^\n]*" _warnings "${_out}")
list(LENGTH _warnings _count)
if(NOT _count EQUAL 1)
  message(FATAL_ERROR "expected one warning about the second settings file, got ${_count}:\n${_out}")
endif()
if(NOT _warnings MATCHES "planar_leg_setup.xml\", \"[^\"]*/second_trial.xml\" is not read"
   OR NOT _warnings MATCHES "restart Octave or MATLAB")
  message(FATAL_ERROR "the warning must name both files and what to do:\n${_warnings}")
endif()
message(STATUS "Pelmix: all checks passed")
