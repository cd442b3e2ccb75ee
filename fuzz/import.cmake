# The importer's own code (not Assimp's): its image decoders, and its handling of whatever
# model a reader might hand it, down to the written scene.
if(TARGET brisquel_import)
    brisquel_fuzz(import_image SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/import_image_fuzz.cpp
        LIBS brisquel_import)
    brisquel_fuzz(import_scene SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/import_scene_fuzz.cpp
        LIBS brisquel_import)
endif()
