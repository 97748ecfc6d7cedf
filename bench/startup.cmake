# Start-up: the tool from its start to its first painted window, against a
# bare Win32 window program started the same way; the ME probe's child
# programs, which the tool runs before it shows its window, timed apart.
if(TARGET BIOSUpdate AND TARGET kit AND TARGET app_shape)
  add_executable(bare_window WIN32 ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
  target_link_libraries(bare_window PRIVATE user32 gdi32)
  target_link_options(bare_window PRIVATE -municode)
  add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
  target_compile_definitions(startup_bench PRIVATE "KIT_FOLDER=\"${KIT_DIR}\"")
  target_include_directories(startup_bench PRIVATE ${PROJECT_SOURCE_DIR}/siblings)
  target_link_libraries(startup_bench PRIVATE app_shape update_engine shell32 advapi32 user32 gdi32 ole32)
  add_dependencies(startup_bench bare_window kit)
endif()
