# Drawing the HTML report: the reduction, one chart, whole pages of one and three runs, one
# thumbnail.
brisquel_bench(report SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_bench.cpp
    LIBS brisquel_report brisquel_benchmarks brisquel_core PNG::PNG)
