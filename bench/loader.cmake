brisquel_bench(loader SOURCES ${CMAKE_CURRENT_LIST_DIR}/loader_bench.cpp
    LIBS brisquel_m3g brisquel_scene brisquel_texture brisquel_math brisquel_core
         brisquel_m3gwriter brisquel_test_support PNG::PNG ZLIB::ZLIB)
target_include_directories(bench_loader PRIVATE ${PROJECT_SOURCE_DIR}/tools)
