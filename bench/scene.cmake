brisquel_bench(scene
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_bench.cpp
    LIBS brisquel_benchmarks brisquel_scene brisquel_core brisquel_test_support
         PkgConfig::GLES PkgConfig::EGL)
target_compile_definitions(bench_scene PRIVATE BRISQUEL_BENCH_BINARY_DIR="${PROJECT_BINARY_DIR}")
