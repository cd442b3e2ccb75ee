brisquel_bench(scenegen SOURCES ${CMAKE_CURRENT_LIST_DIR}/scenegen_bench.cpp LIBS brisquel_scenegen)
