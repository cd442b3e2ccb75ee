# brisquel_wayland_protocol(SOURCES_VAR INCLUDE_DIR_VAR client|server XML...): generates the
# C glue and the header of each protocol XML (a path under wayland-protocols' data folder, or an
# absolute path) with wayland-scanner at build time, into the current binary folder. Appends
# the .c files to SOURCES_VAR and sets INCLUDE_DIR_VAR to the folder of the headers.
find_package(PkgConfig REQUIRED)
pkg_get_variable(BRISQUEL_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_get_variable(BRISQUEL_WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT BRISQUEL_WAYLAND_PROTOCOLS_DIR)
    message(FATAL_ERROR "wayland-protocols not found (scripts/setup.sh installs it)")
endif()
if(NOT BRISQUEL_WAYLAND_SCANNER)
    find_program(BRISQUEL_WAYLAND_SCANNER wayland-scanner REQUIRED)
endif()

function(brisquel_wayland_protocol sources_var include_var side)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/wayland-${side})
    file(MAKE_DIRECTORY ${folder})
    set(sources ${${sources_var}})
    foreach(xml ${ARGN})
        if(NOT IS_ABSOLUTE ${xml})
            set(xml ${BRISQUEL_WAYLAND_PROTOCOLS_DIR}/${xml})
        endif()
        get_filename_component(base ${xml} NAME_WE)
        set(header ${folder}/${base}-${side}-protocol.h)
        set(code ${folder}/${base}-protocol.c)
        add_custom_command(OUTPUT ${header}
            COMMAND ${BRISQUEL_WAYLAND_SCANNER} ${side}-header ${xml} ${header}
            DEPENDS ${xml} VERBATIM)
        add_custom_command(OUTPUT ${code}
            COMMAND ${BRISQUEL_WAYLAND_SCANNER} private-code ${xml} ${code}
            DEPENDS ${xml} ${header} VERBATIM)
        list(APPEND sources ${code} ${header})
    endforeach()
    set(${sources_var} ${sources} PARENT_SCOPE)
    set(${include_var} ${folder} PARENT_SCOPE)
endfunction()
