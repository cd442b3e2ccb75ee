# One target per image reader; the bytes reach the reader as an in-memory file.
foreach(kind bmp raw png)
    brisquel_fuzz(image_${kind}
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/image_${kind}_fuzz.cpp
                ${CMAKE_CURRENT_SOURCE_DIR}/image_fuzz_input.cpp
        LIBS brisquel_texture brisquel_core ZLIB::ZLIB)
endforeach()
