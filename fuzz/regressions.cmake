# Every fuzz target also builds as a plain program (fuzz_main.cpp) that runs
# its committed inputs, the seeds and every crash once found, through the
# same entry point: the ordinary test run replays them under each build.
include(${CMAKE_SOURCE_DIR}/fuzz/targets.cmake)
foreach(name ${FUZZ_TARGETS})
  add_executable(fuzz_${name}_inputs ${CMAKE_SOURCE_DIR}/fuzz/fuzz_${name}.cpp ${CMAKE_SOURCE_DIR}/fuzz/fuzz_main.cpp)
  target_link_libraries(fuzz_${name}_inputs PRIVATE game_lib editor_lib front_lib terminal_codec console_headless)
  add_test(NAME fuzz_${name}_inputs COMMAND fuzz_${name}_inputs ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
endforeach()
