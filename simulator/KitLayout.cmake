# Build-time steps of the kit target (cmake -P), for what is only known when
# the build runs.
#   -DSTEP=resource -DKIT=<kit> -DSOURCES=<dir|dir>  copies button/*.png and
#       background/*.png of each existing dir into <kit>/resource (later dirs win)
#   -DSTEP=board -DKIT=<kit> -DTEMPLATE=<board.ini> [-DRESET=ON]  gives the kit
#       its demo board: board.ini and board.rom, only where missing unless RESET,
#       so a board that a run has flashed stays flashed across builds
cmake_minimum_required(VERSION 3.25)

if(STEP STREQUAL "resource")
  # "|" separates the folders: a ";" does not survive a VERBATIM custom command.
  string(REPLACE "|" ";" SOURCES "${SOURCES}")
  foreach(dir IN LISTS SOURCES)
    foreach(sub button background)
      file(GLOB pictures "${dir}/${sub}/*.png")
      foreach(picture IN LISTS pictures)
        get_filename_component(name "${picture}" NAME)
        file(MAKE_DIRECTORY "${KIT}/resource/${sub}")
        file(COPY_FILE "${picture}" "${KIT}/resource/${sub}/${name}" ONLY_IF_DIFFERENT)
      endforeach()
    endforeach()
  endforeach()
elseif(STEP STREQUAL "board")
  if(RESET OR NOT EXISTS "${KIT}/board.ini")
    file(COPY_FILE "${TEMPLATE}" "${KIT}/board.ini")
  endif()
  if(RESET OR NOT EXISTS "${KIT}/board.rom")
    file(WRITE "${KIT}/board.rom"
      "Simulated flash chip of the demo board: the firmware it came with.\r\n")
  endif()
  if(RESET)
    file(REMOVE "${KIT}/simulator.log" "${KIT}/BIOSInfo.ini" "${KIT}/version_file" "${KIT}/version_fw"
      "${KIT}/capsule-folder.txt")
  endif()
else()
  message(FATAL_ERROR "KitLayout.cmake: unknown STEP '${STEP}'")
endif()
