# The torvane command on a copy of the embedded example (run from another folder, so that the
# command's own move to the settings file's folder is what makes the relative names work), and on
# a settings file that does not exist.
#   cmake -DTORVANE=<program> -DEXAMPLE=<examples folder> -DWORK=<scratch folder> -P run_torvane.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/example")
file(GLOB _files "${EXAMPLE}/*.osim" "${EXAMPLE}/*.mot" "${EXAMPLE}/*.xml")
file(COPY ${_files} DESTINATION "${WORK}/example")

execute_process(COMMAND "${TORVANE}" example/planar_leg_setup.xml 0
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "torvane failed (${_rc}):\n${_out}${_err}")
endif()
foreach(_result InverseDynamics_planar_leg.sto Q_planar_leg.sto Qp_planar_leg.sto Qpp_planar_leg.sto
                planar_leg_Kinematics_q.sto)
  if(NOT EXISTS "${WORK}/example/Results/${_result}")
    message(FATAL_ERROR "torvane left no ${_result}:\n${_out}")
  endif()
endforeach()
if(NOT _out MATCHES "Results are in [^\n]*/example/Results")
  message(FATAL_ERROR "torvane did not say where the results are:\n${_out}")
endif()

execute_process(COMMAND "${TORVANE}" "${WORK}/missing.xml"
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(_rc EQUAL 0 OR NOT _out MATCHES "missing.xml")
  message(FATAL_ERROR "a missing settings file must fail and be named (${_rc}):\n${_out}${_err}")
endif()
execute_process(COMMAND "${TORVANE}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 2 OR NOT _err MATCHES "usage: torvane")
  message(FATAL_ERROR "no arguments must print the usage (${_rc}):\n${_err}")
endif()
file(REMOVE_RECURSE "${WORK}")
message(STATUS "torvane: example run and errors as expected")
