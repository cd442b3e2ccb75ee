brisquel_fuzz(report_json SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_json_fuzz.cpp
    LIBS brisquel_report)
