brisquel_bench(swap
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/swap_bench.cpp
    LIBS brisquel_benchmarks brisquel_core brisquel_platform PkgConfig::GLES PkgConfig::EGL)
