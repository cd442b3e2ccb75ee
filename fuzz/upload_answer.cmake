brisquel_fuzz(upload_answer SOURCES ${CMAKE_CURRENT_LIST_DIR}/upload_answer_fuzz.cpp
    LIBS brisquel_upload)
brisquel_fuzz(device_facts SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_facts_fuzz.cpp
    LIBS brisquel_upload)
