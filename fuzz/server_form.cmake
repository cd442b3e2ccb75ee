brisquel_fuzz(server_form SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_form_fuzz.cpp
    LIBS brisquel_server)
