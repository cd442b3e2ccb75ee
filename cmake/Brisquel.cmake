# Shared compile settings and helpers for every Brisquel target.

add_library(brisquel_options INTERFACE)
target_compile_options(brisquel_options INTERFACE -Wall -Wextra -Werror)
target_include_directories(brisquel_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
# g++ 12 reports std::string copies inlined at -O2 as overlapping memcpy (a known false
# positive of that release); the warning says nothing about our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(brisquel_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()
# Single-precision steps must stay single precision.
target_compile_options(brisquel_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-ffp-contract=off>)

if(BRISQUEL_SANITIZE)
    target_compile_options(brisquel_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(brisquel_options INTERFACE -fsanitize=address,undefined)
endif()

# brisquel_library(NAME SOURCES ... LIBS ...): a static library of one src/ area.
function(brisquel_library name)
    cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT L_SOURCES)
        # An area whose sources have not landed yet still links what it names.
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE brisquel_options ${L_LIBS})
        return()
    endif()
    add_library(${name} STATIC ${L_SOURCES})
    target_link_libraries(${name} PUBLIC brisquel_options ${L_LIBS})
endfunction()

# brisquel_keep_linked(LIBRARY ANCHOR...): every program that links LIBRARY keeps the object
# that defines ANCHOR, the C name a self-registering row's BRISQUEL_REGISTER gives it
# (platform/registry.h). Without this the linker would drop the file, since nothing calls it.
function(brisquel_keep_linked library)
    foreach(anchor ${ARGN})
        target_link_options(${library} INTERFACE "LINKER:--undefined=${anchor}")
    endforeach()
endfunction()

# brisquel_test(NAME LABEL unit|gl|e2e [TIMEOUT S] [COST N] SOURCES ... LIBS ...): a GoogleTest
# binary whose cases CTest runs one by one, labelled so that the unit, GL and end-to-end sets can
# be chosen. CTest starts the cases of higher COST first, so a long one does not start last.
function(brisquel_test name)
    cmake_parse_arguments(T "" "LABEL;TIMEOUT;COST" "SOURCES;LIBS" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(NOT T_COST)
        set(T_COST 0)
    endif()
    # The tests' only pin of Mesa's driver, so LeakSanitizer sees its lifetime allocations.
    if(BRISQUEL_SANITIZE)
        list(APPEND T_SOURCES ${PROJECT_SOURCE_DIR}/tests/support/driver_pin.cpp)
    endif()
    list(APPEND T_SOURCES ${PROJECT_SOURCE_DIR}/tests/support/test_paths.cpp)
    add_executable(${name} ${T_SOURCES})
    target_compile_definitions(${name} PRIVATE
        BRISQUEL_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" BRISQUEL_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
    target_link_libraries(${name} PRIVATE brisquel_options ${T_LIBS} GTest::gtest GTest::gmock
                          GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    gtest_discover_tests(${name}
        PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} COST ${T_COST}
        DISCOVERY_TIMEOUT 120)
endfunction()

# Adds every listed subdirectory that exists, so areas can land one at a time.
macro(brisquel_add_areas)
    foreach(area ${ARGN})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/CMakeLists.txt)
            add_subdirectory(${area})
        endif()
    endforeach()
endmacro()

# Every brisquel_* library that a target links must be built by this configuration, so that a
# combination of options that leaves one out (benchmarks without tests, say) fails when CMake
# runs, naming the target, instead of at link time. Walks every folder below `dir`.
function(brisquel_check_links dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(libraries ${target} LINK_LIBRARIES)
        foreach(library ${libraries})
            if(library MATCHES "^brisquel_" AND NOT TARGET ${library})
                message(FATAL_ERROR "${target} links ${library}, which these options do not build")
            endif()
        endforeach()
    endforeach()
    get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(folder ${folders})
        brisquel_check_links(${folder})
    endforeach()
endfunction()
