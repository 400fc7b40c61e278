# The torvane command on a copy of the embedded example (run from another folder, so that the
# command's own move to the settings file's folder is what makes the relative names work), in the
# form of earlier versions and in today's with several settings files in processes of their own;
# on a settings file that does not exist, two that would write the same results, --help and
# --version.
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

# A debug level no int holds is a usage error: its conversion would be undefined.
foreach(_level 1e308 -1e308 nan inf 2147483648)
  execute_process(COMMAND "${TORVANE}" -d ${_level} example/planar_leg_setup.xml
                  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 2 OR NOT _err MATCHES "the debug level \"${_level}\" is not a number within the range of an int")
    message(FATAL_ERROR "-d ${_level} must be a usage error (${_rc}):\n${_out}${_err}")
  endif()
endforeach()

execute_process(COMMAND "${TORVANE}" --help RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
foreach(_level 0 1 2 3 4)
  if(NOT _out MATCHES "\n +${_level}  [a-z]")
    message(FATAL_ERROR "--help must say what debug level ${_level} shows:\n${_out}")
  endif()
endforeach()
if(NOT _rc EQUAL 0 OR NOT _out MATCHES "usage: torvane \\[-d LEVEL\\] \\[-j N\\] \\[--strict\\] SETTINGS...")
  message(FATAL_ERROR "--help must print the usage and exit 0 (${_rc}):\n${_out}${_err}")
endif()
execute_process(COMMAND "${TORVANE}" --version RESULT_VARIABLE _rc OUTPUT_VARIABLE _out)
if(NOT _rc EQUAL 0 OR NOT _out MATCHES "^torvane [0-9]+\\.[0-9]+\\.[0-9]+\n$")
  message(FATAL_ERROR "--version (${_rc}): ${_out}")
endif()

# Three settings files in two processes: the example, the example under another result tag, and
# one whose model is missing. Each run's lines stay together and end in its summary line; the
# failed run is named at the end and the exit status is 1.
file(READ "${WORK}/example/planar_leg_setup.xml" _setup)
string(REPLACE "<output_gen_force_file> planar_leg <" "<output_gen_force_file> second <" _second "${_setup}")
string(REPLACE "<AnalyzeToolQar name=\"planar_leg\">" "<AnalyzeToolQar name=\"second\">" _second "${_second}")
file(WRITE "${WORK}/example/second.xml" "${_second}")
string(REPLACE "planar_leg.osim" "no_such_model.osim" _broken "${_second}")
string(REPLACE "<output_gen_force_file> second <" "<output_gen_force_file> broken <" _broken "${_broken}")
string(REPLACE "<AnalyzeToolQar name=\"second\">" "<AnalyzeToolQar name=\"broken\">" _broken "${_broken}")
file(WRITE "${WORK}/example/broken.xml" "${_broken}")
file(REMOVE_RECURSE "${WORK}/example/Results")
execute_process(COMMAND "${TORVANE}" -d 0 -j 2 example/planar_leg_setup.xml example/broken.xml example/second.xml
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 1 OR NOT _out MATCHES "torvane: 1 of 3 runs failed: example/broken.xml\n$")
  message(FATAL_ERROR "one failed run of three must give 1 and be named at the end (${_rc}):\n${_out}${_err}")
endif()
foreach(_run planar_leg_setup:planar_leg second:second)
  string(REPLACE ":" ";" _run "${_run}")
  list(GET _run 0 _file)
  list(GET _run 1 _tag)
  set(_block "AnalyzeToolQar : plotting = 0\nAnalyzeToolQar : _loadModelAndInput = 1\nResults are in [^\n]*\n")
  set(_summary "torvane: example/${_file}.xml: ${_tag}: 201 rows from 0.2 to 2.2 s; wrote Results/${_tag}_Kinematics_q.sto, Results/${_tag}_Kinematics_u.sto, Results/${_tag}_Kinematics_dudt.sto, Results/InverseDynamics_${_tag}.sto, Results/Q_${_tag}.sto, Results/Qp_${_tag}.sto, Results/Qpp_${_tag}.sto\n")
  if(NOT _out MATCHES "${_block}${_summary}")
    message(FATAL_ERROR "the run of ${_file}.xml must keep its lines together and end in its summary:\n${_out}")
  endif()
  if(NOT EXISTS "${WORK}/example/Results/InverseDynamics_${_tag}.sto")
    message(FATAL_ERROR "the run of ${_file}.xml wrote no InverseDynamics_${_tag}.sto")
  endif()
endforeach()
if(NOT _out MATCHES "model file \"[^\"]*no_such_model.osim\"[^\n]*\n([^\n]*\n)?torvane: example/broken.xml: FAILED\n")
  message(FATAL_ERROR "the failed run must show its error and end in FAILED:\n${_out}")
endif()

# The same three one after another, in the command's own process: each run from its own folder,
# the relative names of the next still taken from where the command stands, the failed run named
# at the end, and each result byte for byte what the run in a process of its own wrote.
file(READ "${WORK}/example/Results/InverseDynamics_second.sto" _inOwnProcess)
file(REMOVE_RECURSE "${WORK}/example/Results")
execute_process(COMMAND "${TORVANE}" -d 0 example/broken.xml example/planar_leg_setup.xml example/second.xml
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
file(READ "${WORK}/example/Results/InverseDynamics_second.sto" _inThisProcess)
if(NOT _rc EQUAL 1 OR NOT _out MATCHES "torvane: 1 of 3 runs failed: example/broken.xml\n$"
   OR NOT _out MATCHES "torvane: example/planar_leg_setup.xml: planar_leg: 201 rows"
   OR NOT _out MATCHES "torvane: example/second.xml: second: 201 rows"
   OR NOT _inThisProcess STREQUAL _inOwnProcess)
  message(FATAL_ERROR "runs one after another must each run as in a process of their own (${_rc}):\n${_out}${_err}")
endif()

# What reading the settings says is said once, by the run, though the command reads them first to
# know the run's result files.
string(REPLACE "<results_directory>" "<no_such_setting> 1 </no_such_setting><results_directory>" _odd "${_second}")
file(WRITE "${WORK}/example/odd.xml" "${_odd}")
execute_process(COMMAND "${TORVANE}" -d 0 example/odd.xml
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
string(REGEX MATCHALL "unknown element <no_such_setting>" _said "${_out}")
list(LENGTH _said _count)
if(NOT _rc EQUAL 0 OR NOT _count EQUAL 1)
  message(FATAL_ERROR "the unknown element must be warned about once (${_rc}, ${_count} times):\n${_out}${_err}")
endif()

# Two settings files that would write the same result files: refused before either runs.
file(REMOVE_RECURSE "${WORK}/example/Results")
set(_same "${_setup}")
file(WRITE "${WORK}/example/same.xml" "${_same}")
execute_process(COMMAND "${TORVANE}" -j 2 example/planar_leg_setup.xml example/same.xml
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 2 OR NOT _out MATCHES "settings files \"example/planar_leg_setup.xml\" and \"example/same.xml\" would both write \"[^\"]*/example/Results/InverseDynamics_planar_leg.sto\"" OR EXISTS "${WORK}/example/Results")
  message(FATAL_ERROR "two settings files writing the same results must be refused, nothing run (${_rc}):\n${_out}${_err}")
endif()

# A run past the end of its recording warns: its summary line counts the warnings, and of several
# settings files the ones that warned are named at the end. With --strict it fails, exit 1, and
# leaves the earlier results byte for byte; a clean run is not affected.
file(REMOVE_RECURSE "${WORK}/example/Results")
string(REGEX REPLACE "<final_time> [^<]* </final_time>" "<final_time> 3 </final_time>" _late "${_second}")
file(WRITE "${WORK}/example/late.xml" "${_late}")
execute_process(COMMAND "${TORVANE}" -d 0 -j 2 example/planar_leg_setup.xml example/late.xml
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0 OR NOT _out MATCHES "torvane: example/late.xml: second: [^\n]*; 2 warnings\n"
   OR NOT _out MATCHES "torvane: 1 of 2 runs warned: example/late.xml\n")
  message(FATAL_ERROR "the warnings must be counted in the summary and named at the end (${_rc}):\n${_out}${_err}")
endif()
file(READ "${WORK}/example/Results/InverseDynamics_second.sto" _before)
execute_process(COMMAND "${TORVANE}" -d 0 --strict example/late.xml
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
file(READ "${WORK}/example/Results/InverseDynamics_second.sto" _after)
if(NOT _rc EQUAL 1 OR NOT _out MATCHES "Strict run: ERROR- the run stops at its first warning" OR NOT _before STREQUAL _after)
  message(FATAL_ERROR "a strict run must fail at its first warning and write nothing (${_rc}):\n${_out}${_err}")
endif()
execute_process(COMMAND "${TORVANE}" -d 0 --strict example/planar_leg_setup.xml
                WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0 OR _out MATCHES "warning")
  message(FATAL_ERROR "a clean strict run must succeed (${_rc}):\n${_out}${_err}")
endif()

# Labs' own inverse dynamics settings files, copied as they were laid out, run as they are, two at
# once: each writes the one table its output_gen_force_file names, and the summary names it.
if(IS_DIRECTORY "${DATA}/v4/pipeline-gait10dof18musc")
  file(COPY "${DATA}/v4/pipeline-gait10dof18musc/" DESTINATION "${WORK}/lab"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  file(REMOVE_RECURSE "${WORK}/lab/ID/Results")
  file(COPY "${DATA}/arm26/" DESTINATION "${WORK}/arm"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(COMMAND "${TORVANE}" -d 0 -j 2 lab/ID/walk_Setup_ID.xml arm/arm26_Setup_InverseDynamics.xml
                  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0 OR NOT EXISTS "${WORK}/lab/ID/Results/subject01_walk_ID.sto"
     OR NOT EXISTS "${WORK}/arm/Results/arm26_InverseDynamics.sto"
     OR NOT _out MATCHES "torvane: lab/ID/walk_Setup_ID.xml: walk_subject: 151 rows from [^\n]*; wrote Results/subject01_walk_ID.sto"
     OR NOT _out MATCHES "torvane: arm/arm26_Setup_InverseDynamics.xml: arm26: 121 rows [^\n]*wrote Results/arm26_InverseDynamics.sto\n")
    message(FATAL_ERROR "the labs' settings files must run as they are (${_rc}):\n${_out}${_err}")
  endif()
endif()

file(REMOVE_RECURSE "${WORK}")
message(STATUS "torvane: example run and errors as expected")
