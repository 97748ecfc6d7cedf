# The skin pictures decoded once, at build time, into BIOSUpdate.exe's
# resources: resource/skin_pictures.py says why and what it packs.
find_program(SKIN_PYTHON3 python3 REQUIRED)
set(SKIN_PICTURE_FILES
  ${CMAKE_CURRENT_LIST_DIR}/background/BG.png
  ${CMAKE_CURRENT_LIST_DIR}/background/torvane.png
  ${CMAKE_CURRENT_LIST_DIR}/button/button_n.png
  ${CMAKE_CURRENT_LIST_DIR}/button/button_d.png
  ${CMAKE_CURRENT_LIST_DIR}/button/button_o.png
  ${CMAKE_CURRENT_LIST_DIR}/button/button_un.png)
set(SKIN_PICTURES_PACK ${CMAKE_BINARY_DIR}/generated/skin_pictures.bin
    CACHE INTERNAL "The skin pictures, decoded, as the tool's resources hold them")
set(SKIN_PICTURES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/skin_pictures.py)

# Packs the pictures (target skin_pictures) and puts the pack into the
# resources of `target` as RCDATA "SKINPICTURES".
function(add_skin_pictures target)
  add_custom_command(OUTPUT ${SKIN_PICTURES_PACK}
    COMMAND ${SKIN_PYTHON3} ${SKIN_PICTURES_SCRIPT} ${SKIN_PICTURES_PACK} ${SKIN_PICTURE_FILES}
    DEPENDS ${SKIN_PICTURES_SCRIPT} ${SKIN_PICTURE_FILES}
    COMMENT "Decoding the skin pictures for the tool's resources"
    VERBATIM)
  add_custom_target(skin_pictures DEPENDS ${SKIN_PICTURES_PACK})
  set(rc ${CMAKE_BINARY_DIR}/generated/skin_pictures.rc)
  file(WRITE ${rc} "SKINPICTURES RCDATA \"${SKIN_PICTURES_PACK}\"\n")
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${SKIN_PICTURES_PACK})
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} skin_pictures)
endfunction()
