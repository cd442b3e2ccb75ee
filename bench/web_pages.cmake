# Server time of the results pages with 100,000 uploads, SQLite and PostgreSQL.
if(TARGET brisquel_server AND TARGET brisquel_server_test_support)
    add_executable(bench_web_pages web_pages_bench.cpp)
    target_link_libraries(bench_web_pages PRIVATE brisquel_options brisquel_server
                          brisquel_server_test_support)
    target_include_directories(bench_web_pages PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endif()
