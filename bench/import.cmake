# Import time and peak memory of brisquel-import on the largest test models.
if(TARGET brisquel-import)
    brisquel_bench(import SOURCES ${CMAKE_CURRENT_LIST_DIR}/import_bench.cpp)
    target_compile_definitions(bench_import PRIVATE IMPORT_BENCH_BINARY_DIR="${PROJECT_BINARY_DIR}")
    add_dependencies(bench_import brisquel-import)
endif()
