# Helpers shared by every component's CMakeLists.txt.

# fmt from Debian on Linux; header-only from an include folder for the Windows build,
# since Debian has no mingw build of it.
macro(recomp_find_fmt)
    if(CMAKE_CROSSCOMPILING)
        set(RECOMP_FMT_INCLUDE "${CMAKE_BINARY_DIR}/fmt-include")
        file(MAKE_DIRECTORY "${RECOMP_FMT_INCLUDE}")
        if(NOT EXISTS "${RECOMP_FMT_INCLUDE}/fmt")
            file(COPY /usr/include/fmt DESTINATION "${RECOMP_FMT_INCLUDE}")
        endif()
        add_library(recomp_fmt INTERFACE)
        target_compile_definitions(recomp_fmt INTERFACE FMT_HEADER_ONLY)
        target_include_directories(recomp_fmt SYSTEM INTERFACE "${RECOMP_FMT_INCLUDE}")
    else()
        find_package(fmt REQUIRED)
        add_library(recomp_fmt INTERFACE)
        target_link_libraries(recomp_fmt INTERFACE fmt::fmt)
    endif()
endmacro()

# Adds every direct or nested subfolder of DIR that holds a CMakeLists.txt, shallowest first,
# without descending into a folder that was added.
function(recomp_add_subdirectories dir)
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS
        RELATIVE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/${dir}/*CMakeLists.txt")
    list(SORT lists)
    set(added "")
    foreach(list_file ${lists})
        get_filename_component(folder "${list_file}" DIRECTORY)
        set(inside FALSE)
        foreach(parent ${added})
            string(FIND "${folder}/" "${parent}/" at)
            if(at EQUAL 0)
                set(inside TRUE)
            endif()
        endforeach()
        if(NOT inside)
            add_subdirectory("${CMAKE_SOURCE_DIR}/${folder}" "${CMAKE_BINARY_DIR}/${folder}")
            list(APPEND added "${folder}")
        endif()
    endforeach()
endfunction()

# recomp_component(NAME [DEPS lib...] [SOURCES extra...])
# A static library made of every .cpp and .c file in the calling folder (not its subfolders).
# Files ending in _posix are built only off Windows, files ending in _windows only on Windows.
# Headers are included from the repository root and from runtime/src.
function(recomp_component name)
    cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
    if(WIN32)
        list(FILTER sources EXCLUDE REGEX "_posix\\.(cpp|c)$")
    else()
        list(FILTER sources EXCLUDE REGEX "_windows\\.(cpp|c)$")
    endif()
    add_library(${name} STATIC ${sources} ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/runtime/src" "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC recomp_fmt ${ARG_DEPS})
endfunction()

# recomp_test(NAME SOURCES file... [LIBS lib...] [LABELS label...])
# One GoogleTest executable whose cases CTest lists one by one. Label a thread test "thread"
# so that the ThreadSanitizer build runs it.
function(recomp_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/runtime/src" "${CMAKE_SOURCE_DIR}"
        "${CMAKE_SOURCE_DIR}/tests")
    set(properties "")
    if(ARG_LABELS)
        set(properties PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${properties})
endfunction()

# The entry and the check declarations that every benchmark program shares (bench/support).
function(recomp_bench_support)
    if(TARGET recomp_bench_support)
        return()
    endif()
    add_library(recomp_bench_support STATIC "${CMAKE_SOURCE_DIR}/bench/support/check.cpp")
    target_include_directories(recomp_bench_support PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(recomp_bench_support PUBLIC recomp_fmt benchmark::benchmark)
endfunction()

# recomp_bench(NAME SOURCES file... [LIBS lib...])
# One benchmark program. Its sources declare their checks (bench/support/check.h) and have no
# main of their own; scripts/bench finds the program under build/<preset>/bench.
function(recomp_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    recomp_bench_support()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} recomp_bench_support)
    target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/runtime/src" "${CMAKE_SOURCE_DIR}")
    set_property(GLOBAL APPEND PROPERTY RECOMP_BENCHMARKS ${name})
endfunction()
