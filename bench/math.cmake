brisquel_bench(math SOURCES ${CMAKE_CURRENT_LIST_DIR}/math_bench.cpp LIBS brisquel_math)
