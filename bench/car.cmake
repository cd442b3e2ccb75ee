brisquel_bench(car
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/car_bench.cpp
    LIBS brisquel_benchmarks brisquel_core brisquel_test_support PkgConfig::GLES PkgConfig::EGL)
target_compile_definitions(bench_car PRIVATE BRISQUEL_BENCH_BINARY_DIR="${PROJECT_BINARY_DIR}")
