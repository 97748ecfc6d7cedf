# Compositing: BlendLayer against the system's AlphaBlend on the same sizes,
# and a radius-8 caption glow against the same caption drawn plainly.
# Runs with the others from tools/bench.sh, or alone after a Release build:
#   <build>/wine-run.sh <build>/bench/compositing_bench.exe
if(TARGET gui_painter)
  add_executable(compositing_bench ${CMAKE_CURRENT_LIST_DIR}/compositing_bench.cpp)
  target_link_libraries(compositing_bench PRIVATE gui_painter msimg32)
endif()
