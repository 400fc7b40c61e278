# Installs the build into a fresh prefix, then configures, builds and runs the outside project of
# this folder against that prefix alone.
#
# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... [-DCONFIG=...] [-DCXX_COMPILER=...]
#       -DGENERATOR=... -P run_install_test.cmake
foreach(var BUILD_DIR WORK_DIR CONSUMER_DIR GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_install_test: ${var} is not set")
  endif()
endforeach()
if(NOT CONFIG)
  set(CONFIG Release)
endif()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "run_install_test: ${what} failed (${rc})")
  endif()
endfunction()

set(prefix "${WORK_DIR}/prefix")
set(consumer_build "${WORK_DIR}/consumer")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

run("installing into ${prefix}"
    "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" --config "${CONFIG}")

set(configure_args
    -S "${CONSUMER_DIR}" -B "${consumer_build}" -G "${GENERATOR}"
    "-DCMAKE_BUILD_TYPE=${CONFIG}"
    "-DCMAKE_PREFIX_PATH=${prefix}"
    # Only the fresh prefix may satisfy find_package(Torvane), never a build tree.
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
if(CXX_COMPILER)
  list(APPEND configure_args "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}")
endif()
run("configuring the outside project" "${CMAKE_COMMAND}" ${configure_args})
run("building the outside project" "${CMAKE_COMMAND}" --build "${consumer_build}" --config "${CONFIG}")

find_program(consumer consumer PATHS "${consumer_build}" "${consumer_build}/${CONFIG}" NO_DEFAULT_PATH)
if(NOT consumer)
  message(FATAL_ERROR "run_install_test: the outside program was not built")
endif()
run("running the outside program" "${consumer}")

# The headers of every library arrive in the OpenSim include layout.
foreach(header OpenSim/Common/Exception.h OpenSim/Common/IO.h OpenSim/Common/Array.h)
  if(NOT EXISTS "${prefix}/include/${header}")
    message(FATAL_ERROR "run_install_test: ${header} was not installed")
  endif()
endforeach()

# Pelmix and TorvaneRun, where they were built, arrive with their help texts and the table
# reader, and run from the prefix on the prefix's libraries.
if(MATLAB_DIR AND EXISTS "${BUILD_DIR}/lib/Pelmix.mex")
  foreach(file Pelmix.mex Pelmix.m TorvaneRun.mex TorvaneRun.m readTorvaneTable.m)
    if(NOT EXISTS "${prefix}/${MATLAB_DIR}/${file}")
      message(FATAL_ERROR "run_install_test: ${MATLAB_DIR}/${file} was not installed")
    endif()
  endforeach()
  foreach(module Pelmix.mex TorvaneRun.mex)
    file(READ_ELF "${prefix}/${MATLAB_DIR}/${module}" RUNPATH runpath RPATH rpath)
    if(NOT "${runpath}${rpath}" MATCHES "^\\$ORIGIN/")
      message(FATAL_ERROR "run_install_test: the installed ${module} searches ${runpath}${rpath}")
    endif()
  endforeach()
  if(OCTAVE)
    execute_process(COMMAND "${OCTAVE}" --no-gui --norc --quiet --eval
                    "addpath('${prefix}/${MATLAB_DIR}'); exit(Pelmix('${WORK_DIR}/missing.xml', 0) != -1 || TorvaneRun('${WORK_DIR}/missing.xml', 0) != -1)"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "run_install_test: the installed Pelmix did not run (${rc}):\n${out}${err}")
    endif()
  endif()
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
