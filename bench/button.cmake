# One hover repaint of a skin button (state bitmap over the window background,
# caption through its effect painter), at glow radius 0 and 8, against the
# plain system path for the same look.
if(TARGET gui_controls)
  add_executable(button_bench ${CMAKE_CURRENT_LIST_DIR}/button_bench.cpp)
  target_link_libraries(button_bench PRIVATE gui_controls)
endif()
