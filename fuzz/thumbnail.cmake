# The screenshot thumbnails of the HTML report on arbitrary bytes: decode, shrink, encode.
brisquel_fuzz(thumbnail SOURCES ${CMAKE_CURRENT_LIST_DIR}/thumbnail_fuzz.cpp
    LIBS brisquel_report)
