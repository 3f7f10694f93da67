include(GoogleTest)

# Where the servers that tests need keep their state, logs, pid files and the environment they give.
set(LUMENFRAME_TEST_STATE "${PROJECT_BINARY_DIR}/test-state")
set(LUMENFRAME_FIXTURES x11 desktop session pulse service)

# One ctest fixture per server: a setup test starts it (tests/fixtures/fixture.sh NAME start) and
# writes NAME.env; a cleanup test ends every process it started, by pid.
function(lumenframe_add_fixtures)
  foreach(_fx ${LUMENFRAME_FIXTURES})
    add_test(NAME fixture.${_fx}.start
      COMMAND ${PROJECT_SOURCE_DIR}/tests/fixtures/fixture.sh ${_fx} start ${LUMENFRAME_TEST_STATE})
    set_tests_properties(fixture.${_fx}.start PROPERTIES FIXTURES_SETUP ${_fx}
      ENVIRONMENT "LUMENFRAME_BUILD_DIR=${PROJECT_BINARY_DIR};LUMENFRAME_SERVICE_ORIGIN=${LUMENFRAME_SERVICE_ORIGIN}")
    add_test(NAME fixture.${_fx}.stop
      COMMAND ${PROJECT_SOURCE_DIR}/tests/fixtures/fixture.sh ${_fx} stop ${LUMENFRAME_TEST_STATE})
    set_tests_properties(fixture.${_fx}.stop PROPERTIES FIXTURES_CLEANUP ${_fx})
  endforeach()
endfunction()

# Adds every folder beside the calling CMakeLists.txt that has a CMakeLists.txt of its own.
function(lumenframe_add_test_folders)
  file(GLOB _dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_dir ${_dirs})
    if(IS_DIRECTORY ${_dir} AND EXISTS ${_dir}/CMakeLists.txt)
      add_subdirectory(${_dir})
    endif()
  endforeach()
endfunction()

# lumenframe_add_test(NAME <exe> SOURCES <files...> [LIBS <targets...>] [FIXTURES <names...>])
#
# Builds a GoogleTest executable on the shared test main and registers its tests with ctest.
# FIXTURES names servers from LUMENFRAME_FIXTURES; the test main reads their NAME.env files before
# it creates the application, so a test sees DISPLAY, DBUS_SESSION_BUS_ADDRESS, PULSE_SERVER or
# LUMENFRAME_TEST_SERVICE_* as the server set them. Tests that share a display, the keyring or the
# service stand-in run one at a time.
function(lumenframe_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;FIXTURES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE lumenframe_test_main ${T_LIBS})
  target_compile_definitions(${T_NAME} PRIVATE
    LUMENFRAME_SOURCE_DIR="${PROJECT_SOURCE_DIR}" LUMENFRAME_BUILD_DIR="${PROJECT_BINARY_DIR}")
  set(_envfiles "")
  set(_locks "")
  foreach(_fx ${T_FIXTURES})
    list(APPEND _envfiles "${LUMENFRAME_TEST_STATE}/${_fx}.env")
    # The stand-in is shared too: one test's scripted failures must not reach another's requests.
    if(_fx STREQUAL "x11" OR _fx STREQUAL "desktop" OR _fx STREQUAL "session" OR _fx STREQUAL "service")
      list(APPEND _locks ${_fx})
    endif()
  endforeach()
  string(REPLACE ";" ":" _envfiles "${_envfiles}")
  # One variable only: gtest_discover_tests cannot pass a ";" inside a property value.
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
    PROPERTIES ENVIRONMENT "LUMENFRAME_TEST_ENV_FILES=${_envfiles}")
  # The list-valued properties (a test may need several fixtures) are set by a file ctest reads after
  # the discovered tests, where a list stays one value.
  if(T_FIXTURES OR _locks)
    set(_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_fixtures.cmake")
    set(_body "foreach(_t IN LISTS ${T_NAME}_TESTS)\n")
    if(T_FIXTURES)
      string(APPEND _body "  set_tests_properties(\"\${_t}\" PROPERTIES FIXTURES_REQUIRED \"${T_FIXTURES}\")\n")
    endif()
    if(_locks)
      string(APPEND _body "  set_tests_properties(\"\${_t}\" PROPERTIES RESOURCE_LOCK \"${_locks}\")\n")
    endif()
    string(APPEND _body "endforeach()\n")
    file(WRITE "${_file}" "${_body}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_file}")
  endif()
endfunction()
