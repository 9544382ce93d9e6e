# Builds the content twice from the same sources into two fresh folders and compares every output file
# (bundles, manifests, the hash file, the settings) byte for byte. The two folders have paths of
# different lengths, so an output that took in a path, a time or an order of a directory listing shows.
#
#   cmake -DBUILDER=... -DASSETS=... -DWORK=... -P same_output_check.cmake
foreach(var BUILDER ASSETS WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "same_output_check: ${var} is not set")
  endif()
endforeach()

set(runs "${WORK}/first" "${WORK}/second_run")
file(REMOVE_RECURSE "${WORK}")
foreach(run ${runs})
  execute_process(
    COMMAND "${BUILDER}" --assets "${ASSETS}" --data "${run}/data" --server "${run}/server" --scratch "${run}/scratch"
    RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the content builder failed (${rc}) building into ${run}")
  endif()
endforeach()

list(GET runs 0 first)
list(GET runs 1 second)
set(differences 0)
foreach(part data server)
  file(GLOB_RECURSE first_files LIST_DIRECTORIES false RELATIVE "${first}/${part}" "${first}/${part}/*")
  file(GLOB_RECURSE second_files LIST_DIRECTORIES false RELATIVE "${second}/${part}" "${second}/${part}/*")
  list(SORT first_files)
  list(SORT second_files)
  if(NOT first_files STREQUAL second_files)
    message(SEND_ERROR "the ${part} folders hold different files:\n  ${first_files}\n  ${second_files}")
    math(EXPR differences "${differences} + 1")
    continue()
  endif()
  if(NOT first_files)
    message(SEND_ERROR "the ${part} folder is empty")
    math(EXPR differences "${differences} + 1")
  endif()
  foreach(file ${first_files})
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${first}/${part}/${file}" "${second}/${part}/${file}"
                    RESULT_VARIABLE same)
    if(NOT same EQUAL 0)
      message(SEND_ERROR "${part}/${file} differs between the two builds")
      math(EXPR differences "${differences} + 1")
    endif()
  endforeach()
endforeach()

if(differences EQUAL 0)
  file(REMOVE_RECURSE "${WORK}")
endif()
