# AUTOMOC under Ninja (CMake 3.25) re-runs only when a file it already knew changes: a header added
# to a globbed library later is never run through moc, and the link then fails on a missing vtable.
# When the library's list of files changes, its moc stamp is dropped so moc runs again.
function(lumenframe_autogen_tracks_sources target)
  set(_list "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt")
  string(REPLACE ";" "\n" _content "${ARGN}")
  set(_old "")
  if(EXISTS "${_list}")
    file(READ "${_list}" _old)
  endif()
  if(NOT _old STREQUAL "${_content}")
    file(WRITE "${_list}" "${_content}")
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
  endif()
endfunction()
