# readScene on arbitrary bytes, followed by the hierarchy steps that walk what it built.
brisquel_fuzz(m3g SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/m3g_fuzz.cpp
    LIBS brisquel_m3g brisquel_scene brisquel_texture brisquel_math brisquel_core)
# The fuzzer is blind to code without coverage instrumentation: instrument the loader and
# the scene engine it fills (only this fuzz build tree sees the flag).
foreach(library brisquel_m3g brisquel_scene)
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
endforeach()
