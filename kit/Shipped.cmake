# The kit that ships is 32-bit: BIOSUpdate.exe and its three libraries built
# with the i686 toolchain. Included by kit/CMakeLists.txt.
#
# In a 64-bit build tree (the fast development build):
#   shipped_build    builds the 32-bit tool, its libraries and the 32-bit test
#                    program in <build>/i686 (a build tree of its own with
#                    cmake/mingw-i686.cmake), on every build of this tree
#   shipped_kit      lays out the shipped kit in SHIPPED_KIT_DIR: the 32-bit
#                    tool, libraries, Language\ and resource\, with this
#                    tree's stand-ins, demo board and sample capsules
#   shipped_kit_reset_board   puts its demo board back as it came
# The stand-ins stay 64-bit: they never ship, the tool only starts them and
# judges the files they leave, and here 64-bit programs run at full speed
# while 32-bit code is emulated. (On 64-bit Windows the tool runs
# FWUpdLcl64.exe and fwprobe64.bat, 64-bit programs in reality too.)
#
# In a 32-bit build tree:
#   release_zip      dist/BIOSUpdate-<version>.zip: the tool, its libraries,
#                    Language\ and resource\, and BoardMakerFiles.txt, which
#                    lists what the board maker adds (KIT_MAKER_FILES); none
#                    of the simulator's stand-ins

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  option(BIOSUPDATE_SHIPPED_KIT "Also build the shipped 32-bit kit and its tests" ON)
  if(NOT BIOSUPDATE_SHIPPED_KIT OR NOT TARGET BIOSUpdate)
    return()
  endif()
  include(ExternalProject)

  set(SHIPPED_BUILD_DIR ${CMAKE_BINARY_DIR}/i686 CACHE INTERNAL "The 32-bit build tree")
  set(SHIPPED_KIT_DIR ${CMAKE_BINARY_DIR}/BIOSUpdate32 CACHE PATH "Where the shipped 32-bit kit is laid out")
  set(shipped_targets BIOSUpdate QoMultiLang Pixlode Tintwork shipped_tests)
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    # Shares this build's make job server (-j).
    set(shipped_build_command $(MAKE) ${shipped_targets})
  else()
    set(shipped_build_command ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${shipped_targets})
  endif()
  ExternalProject_Add(shipped_build
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${SHIPPED_BUILD_DIR}
    PREFIX ${CMAKE_BINARY_DIR}/shipped_build
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-i686.cmake
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    BUILD_COMMAND ${shipped_build_command}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")

  set(shipped_copies)
  macro(shipped_copy source dest)
    list(APPEND shipped_copies COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "${SHIPPED_KIT_DIR}/${dest}")
  endmacro()
  shipped_copy(${SHIPPED_BUILD_DIR}/src/main/BIOSUpdate.exe BIOSUpdate.exe)
  foreach(library QoMultiLang Pixlode Tintwork)
    shipped_copy(${SHIPPED_BUILD_DIR}/siblings/${library}/${library}.dll ${library}.dll)
  endforeach()
  foreach(entry IN LISTS KIT_MAKER_FILES)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 place)
    list(GET fields 1 stand_in)
    if(stand_in MATCHES "^sim_")
      shipped_copy("$<TARGET_FILE:${stand_in}>" "${place}")
    else()
      shipped_copy(${sim}/${stand_in} ${place})
    endif()
  endforeach()

  add_custom_target(shipped_kit
    COMMAND ${CMAKE_COMMAND} -E make_directory "${SHIPPED_KIT_DIR}/Tool/QoUpIo"
    ${shipped_copies}
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${SHIPPED_KIT_DIR}/Language"
    COMMAND ${CMAKE_COMMAND} -E copy_directory
            "${SHIPPED_BUILD_DIR}/siblings/QoMultiLang/Language" "${SHIPPED_KIT_DIR}/Language"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${KIT_DIR}/capsules" "${SHIPPED_KIT_DIR}/capsules"
    COMMAND ${CMAKE_COMMAND} -DSTEP=resource "-DKIT=${SHIPPED_KIT_DIR}"
            "-DSOURCES=${PROJECT_SOURCE_DIR}/resource|${PROJECT_BINARY_DIR}/resource"
            -P ${layout}
    COMMAND ${CMAKE_COMMAND} -DSTEP=board "-DKIT=${SHIPPED_KIT_DIR}" "-DTEMPLATE=${sim}/board.ini" -P ${layout}
    COMMENT "Laying out the shipped 32-bit kit in ${SHIPPED_KIT_DIR}"
    VERBATIM)
  # The dev kit brings the stand-ins and makes the sample capsules.
  add_dependencies(shipped_kit shipped_build kit)

  add_custom_target(shipped_kit_reset_board
    COMMAND ${CMAKE_COMMAND} -DSTEP=board "-DKIT=${SHIPPED_KIT_DIR}" "-DTEMPLATE=${sim}/board.ini" -DRESET=ON
            -P ${layout}
    COMMENT "Resetting the demo board in ${SHIPPED_KIT_DIR}"
    VERBATIM)
  return()
endif()

# A 32-bit tree: the release package.
if(NOT TARGET BIOSUpdate OR NOT TARGET QoMultiLang OR NOT TARGET Pixlode OR NOT TARGET Tintwork)
  return()
endif()
set(package_name BIOSUpdate-${BIOSUPDATE_VERSION})
set(release_dir ${CMAKE_BINARY_DIR}/release)
set(stage ${release_dir}/${package_name})
set(dist_dir ${PROJECT_SOURCE_DIR}/dist)

# BoardMakerFiles.txt, with Windows line ends: the places of KIT_MAKER_FILES.
set(crlf "\r\n")
set(listing "BIOS update tool ${BIOSUPDATE_VERSION}: what the board maker adds${crlf}${crlf}")
string(APPEND listing "BIOSUpdate.exe runs the programs below and reads the files below from its own${crlf}")
string(APPEND listing "folder (the folder of this text). They are the board maker's and Intel's and not${crlf}")
string(APPEND listing "part of this package: put each in its place before the folder goes to users.${crlf}${crlf}")
foreach(entry IN LISTS KIT_MAKER_FILES)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 place)
  list(GET fields 2 what)
  string(REPLACE "/" "\\" place "${place}")
  string(APPEND listing "${place}${crlf}    ${what}${crlf}")
endforeach()
string(APPEND listing "${crlf}While an update runs, the ROM tool writes BIOSInfo.ini and the version probe${crlf}")
string(APPEND listing "writes version_file and version_fw in this folder; the tool reads and deletes them.${crlf}")
file(WRITE ${release_dir}/BoardMakerFiles.txt "${listing}")

# The code the tests ran (the same build type), without its debug information.
set(strip_debug)
if(CMAKE_STRIP)
  set(strip_debug COMMAND ${CMAKE_STRIP} --strip-debug "${stage}/BIOSUpdate.exe" "${stage}/QoMultiLang.dll"
                  "${stage}/Pixlode.dll" "${stage}/Tintwork.dll")
endif()

add_custom_target(release_zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${stage}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}" "${dist_dir}"
  COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:BIOSUpdate>" "$<TARGET_FILE:QoMultiLang>"
          "$<TARGET_FILE:Pixlode>" "$<TARGET_FILE:Tintwork>" "${release_dir}/BoardMakerFiles.txt" "${stage}"
  ${strip_debug}
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${QOMULTILANG_LANGUAGE_DIR}" "${stage}/Language"
  COMMAND ${CMAKE_COMMAND} -DSTEP=resource "-DKIT=${stage}"
          "-DSOURCES=${PROJECT_SOURCE_DIR}/resource|${PROJECT_BINARY_DIR}/resource"
          -P ${layout}
  COMMAND ${CMAKE_COMMAND} -E rm -f "${dist_dir}/${package_name}.zip"
  COMMAND ${CMAKE_COMMAND} -E chdir "${release_dir}"
          ${CMAKE_COMMAND} -E tar cf "${dist_dir}/${package_name}.zip" --format=zip "${package_name}"
  DEPENDS BIOSUpdate QoMultiLang Pixlode Tintwork
  COMMENT "Packing ${dist_dir}/${package_name}.zip"
  VERBATIM)
