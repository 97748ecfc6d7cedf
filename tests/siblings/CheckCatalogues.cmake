# ctest's catalogue_check: every catalogue of Language\ as translators' tools
# check it (gettext's msgfmt --check), with no warning, and in UTF-8, the one
# charset the library reads.
#   cmake -DMSGFMT=<msgfmt> -DLANGUAGE_DIR=<folder> -P CheckCatalogues.cmake
file(GLOB catalogues ${LANGUAGE_DIR}/*.po)
if(NOT catalogues)
  message(FATAL_ERROR "no catalogue in ${LANGUAGE_DIR}")
endif()
set(failed)
foreach(catalogue IN LISTS catalogues)
  execute_process(COMMAND ${MSGFMT} --check --statistics -o /dev/null ${catalogue}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  message("${output}")
  file(STRINGS ${catalogue} charset REGEX "^\"Content-Type: text/plain; charset=UTF-8\\\\n\"$")
  if(NOT result EQUAL 0 OR output MATCHES "warning" OR NOT charset)
    list(APPEND failed ${catalogue})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "catalogues that fail the check: ${failed}")
endif()
