# The results server under load: uploads, API reads and idle slow connections at once, on
# SQLite and on PostgreSQL. Runs the built brisquel-server; all traffic stays on 127.0.0.1.
if(TARGET brisquel-server AND TARGET brisquel_server_process)
    brisquel_bench(server_load SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_load_bench.cpp
        LIBS brisquel_server_test_support brisquel_server_process nlohmann_json::nlohmann_json
             PkgConfig::CURL)
    add_dependencies(bench_server_load brisquel-server)
endif()
