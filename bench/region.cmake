# Window outline from a picture, against joining one region per run and
# against the cost of reading the pixels alone.
if(TARGET app_shape)
  add_executable(region_bench ${CMAKE_CURRENT_LIST_DIR}/region_bench.cpp)
  target_link_libraries(region_bench PRIVATE app_shape)
endif()
