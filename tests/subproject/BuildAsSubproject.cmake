# Configures the outer project (which adds the checkout with add_subdirectory) with this build's own
# compiler settings and builds the program in it.
cmake_host_system_information(RESULT _jobs QUERY NUMBER_OF_LOGICAL_CORES)
if(DEFINED ENV{LUMENFRAME_JOBS})
  set(_jobs $ENV{LUMENFRAME_JOBS})
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${OUTER_SOURCE} -B ${OUTER_BUILD} -G ${GENERATOR}
    -DLUMENFRAME_CHECKOUT=${CHECKOUT}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC}
    -DCMAKE_CXX_COMPILER_LAUNCHER=${CXX_LAUNCHER} -DCMAKE_C_COMPILER_LAUNCHER=${C_LAUNCHER}
    -DLUMENFRAME_SERVICE_ORIGIN=${SERVICE_ORIGIN} -DLUMENFRAME_SERVICE_CA=${SERVICE_CA}
  RESULT_VARIABLE _configured)
if(NOT _configured EQUAL 0)
  message(FATAL_ERROR "The outer project did not configure with the checkout added to it")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${OUTER_BUILD} --target lumenframe -j ${_jobs}
  RESULT_VARIABLE _built)
if(NOT _built EQUAL 0)
  message(FATAL_ERROR "The program did not build inside the outer project")
endif()

if(NOT EXISTS ${OUTER_BUILD}/lumenframe/bin/lumenframe)
  message(FATAL_ERROR "The program is missing from ${OUTER_BUILD}/lumenframe/bin")
endif()
