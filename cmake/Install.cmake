# Install layout (GNUInstallDirs) and the Debian packages of each program, made with
#   cmake --build build --target package      (or: cd build && cpack -G DEB)
# Components: brisquel (the benchmark, its scene data, man page and completion), server
# (brisquel-server, its man page and systemd unit) and import (brisquel-import), one package each.

set(BRISQUEL_DOC_FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE)

# Debian wants a compressed changelog and a machine-readable copyright file in every package's
# documentation folder.
set(brisquel_changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
    OUTPUT ${brisquel_changelog_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
    COMMAND sh -c "gzip -9n -c '${PROJECT_SOURCE_DIR}/packaging/changelog' > '${brisquel_changelog_gz}'"
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    VERBATIM)
add_custom_target(packaging_changelog ALL DEPENDS ${brisquel_changelog_gz})

# brisquel_install_docs(COMPONENT PACKAGE COPYRIGHT): the documentation folder of one package.
function(brisquel_install_docs component package copyright)
    set(doc ${CMAKE_INSTALL_DATADIR}/doc/${package})
    install(FILES ${BRISQUEL_DOC_FILES} ${brisquel_changelog_gz} DESTINATION ${doc}
            COMPONENT ${component})
    install(FILES ${copyright} DESTINATION ${doc} RENAME copyright COMPONENT ${component})
endfunction()

# The benchmark.
install(TARGETS brisquel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT brisquel)
install(DIRECTORY ${PROJECT_BINARY_DIR}/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/brisquel/data
        COMPONENT brisquel FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/brisquel
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT brisquel)
brisquel_install_docs(brisquel brisquel ${PROJECT_SOURCE_DIR}/packaging/copyright.brisquel)

if(TARGET brisquel-server)
    install(TARGETS brisquel-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/brisquel-server.service
            DESTINATION lib/systemd/system COMPONENT server)
    brisquel_install_docs(server brisquel-server
                          ${PROJECT_SOURCE_DIR}/packaging/copyright.brisquel-server)
endif()
if(TARGET brisquel-import)
    install(TARGETS brisquel-import RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT import)
    brisquel_install_docs(import brisquel-import
                          ${PROJECT_SOURCE_DIR}/packaging/copyright.brisquel-import)
endif()

# Man pages, from scdoc sources in man/.
find_program(SCDOC scdoc)
if(SCDOC)
    set(brisquel_man_pages)
    foreach(page brisquel.1 brisquel-server.1 brisquel-import.1)
        if(EXISTS ${PROJECT_SOURCE_DIR}/man/${page}.scd)
            set(out ${PROJECT_BINARY_DIR}/man/${page}.gz)
            add_custom_command(
                OUTPUT ${out}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                COMMAND sh -c "'${SCDOC}' < '${PROJECT_SOURCE_DIR}/man/${page}.scd' | gzip -9n > '${out}'"
                DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}.scd
                VERBATIM)
            list(APPEND brisquel_man_pages ${out})
            if(page STREQUAL "brisquel.1")
                install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT brisquel)
            elseif(page STREQUAL "brisquel-server.1" AND TARGET brisquel-server)
                install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT server)
            elseif(page STREQUAL "brisquel-import.1" AND TARGET brisquel-import)
                install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT import)
            endif()
        endif()
    endforeach()
    add_custom_target(man_pages ALL DEPENDS ${brisquel_man_pages})
else()
    message(WARNING "scdoc not found: the man pages are not built (scripts/setup.sh installs it)")
endif()

# Debian packages.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brisquel)
set(CPACK_PACKAGE_VENDOR "The Brisquel developers")
set(CPACK_PACKAGE_CONTACT "The Brisquel developers <developers@brisquel.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# No package-wide summary: each component description starts with its own synopsis line.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://brisquel.org")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_COMPONENTS_ALL brisquel)
set(CPACK_DEBIAN_BRISQUEL_PACKAGE_NAME brisquel)
string(CONCAT CPACK_COMPONENT_BRISQUEL_DESCRIPTION
    "OpenGL ES 1.x benchmark\n"
    "Runs the 37 tests of the catalogue (buffer swap, animated scenes with\n"
    "skinned characters, lights, shadows and particles, rendering-quality\n"
    "checks, fill rate, lights, textures, triangles, CPU) on any OpenGL ES 1.1\n"
    "driver with EGL, headless or in a window, records the driver's facts,\n"
    "and uploads a run to a results server.")
if(TARGET brisquel-server)
    list(APPEND CPACK_COMPONENTS_ALL server)
    set(CPACK_DEBIAN_SERVER_PACKAGE_NAME brisquel-server)
    set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION web)
    string(CONCAT CPACK_COMPONENT_SERVER_DESCRIPTION
        "results server for the Brisquel benchmark\n"
        "Stores the runs that the Brisquel OpenGL ES benchmark uploads, in SQLite\n"
        "or PostgreSQL, shows them in web pages and serves them through a read API.")
endif()
if(TARGET brisquel-import)
    list(APPEND CPACK_COMPONENTS_ALL import)
    set(CPACK_DEBIAN_IMPORT_PACKAGE_NAME brisquel-import)
    string(CONCAT CPACK_COMPONENT_IMPORT_DESCRIPTION
        "model importer for the Brisquel benchmark\n"
        "Turns models of the formats Assimp reads (glTF, OBJ, Collada, FBX and\n"
        "more) into M3G scene files that the benchmark runs with --scene.")
endif()
include(CPack)
