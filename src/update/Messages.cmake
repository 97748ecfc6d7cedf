# The message table of the Application events (Messages.mc), compiled by
# mingw-w64's windmc into Messages.rc and its .bin under generated/update.
# BIOSUpdate.rc includes Messages.rc; windres finds the .bin it names through
# the include folder that add_update_messages gives that one source.

# The windmc beside the toolchain's windres (x86_64-w64-mingw32-windmc, ...).
get_filename_component(update_rc_folder "${CMAKE_RC_COMPILER}" DIRECTORY)
get_filename_component(update_rc_name "${CMAKE_RC_COMPILER}" NAME)
string(REGEX REPLACE "windres(\\.exe)?$" "windmc" update_windmc_name "${update_rc_name}")
find_program(UPDATE_WINDMC NAMES ${update_windmc_name} HINTS ${update_rc_folder} REQUIRED)

# Cache entries: add_update_messages runs in the executable's folder.
set(UPDATE_MESSAGES_DIR ${CMAKE_BINARY_DIR}/generated/update CACHE INTERNAL "windmc's output folder")
set(UPDATE_MESSAGES_OUTPUTS
  ${UPDATE_MESSAGES_DIR}/Messages.rc ${UPDATE_MESSAGES_DIR}/Messages.h ${UPDATE_MESSAGES_DIR}/Messages_0409.bin
  CACHE INTERNAL "windmc's output")
# -U: the texts in UTF-16, as FormatMessageW and Event Viewer read them.
add_custom_command(OUTPUT ${UPDATE_MESSAGES_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${UPDATE_MESSAGES_DIR}
  COMMAND ${UPDATE_WINDMC} -U -h ${UPDATE_MESSAGES_DIR} -r ${UPDATE_MESSAGES_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/Messages.mc
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Messages.mc
  COMMENT "Compiling the event message table"
  VERBATIM)
add_custom_target(update_messages DEPENDS ${UPDATE_MESSAGES_OUTPUTS})

# add_update_messages(target rc_source): the message table into target's
# resources, through rc_source, which includes "update/Messages.rc".
function(add_update_messages target rc_source)
  add_dependencies(${target} update_messages)
  set_property(SOURCE ${rc_source} APPEND PROPERTY INCLUDE_DIRECTORIES ${UPDATE_MESSAGES_DIR})
  set_property(SOURCE ${rc_source} APPEND PROPERTY OBJECT_DEPENDS ${UPDATE_MESSAGES_OUTPUTS})
endfunction()
