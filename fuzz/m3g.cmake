# readScene on arbitrary bytes, followed by the hierarchy steps that walk what it built.
brisquel_fuzz(m3g SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/m3g_fuzz.cpp
    LIBS brisquel_m3g brisquel_scene brisquel_texture brisquel_math brisquel_core)
