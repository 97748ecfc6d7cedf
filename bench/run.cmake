# One whole update run against the board simulator's instant stand-ins,
# against one plain copy and one hash pass of the capsule.
if(TARGET engine_test_support)
  add_executable(run_bench ${CMAKE_CURRENT_LIST_DIR}/run_bench.cpp)
  target_link_libraries(run_bench PRIVATE engine_test_support update_engine)
endif()
