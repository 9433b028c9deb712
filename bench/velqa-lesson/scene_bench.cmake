# Scene documents: decoding a 16 MiB document, and one evaluation with 8,192 active layers.
# Its own executable, so that other lesson benches sit beside it without touching it.
find_package(benchmark REQUIRED)
add_executable(velqa-lesson_scene_bench ${CMAKE_CURRENT_LIST_DIR}/scene_bench.cpp)
target_link_libraries(velqa-lesson_scene_bench PRIVATE velqa-lesson lesson-gen-lib benchmark::benchmark
  benchmark::benchmark_main)
velqa_warnings(velqa-lesson_scene_bench)
