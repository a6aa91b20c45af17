# The Glide test release: a program that imports the fifty Glide 2 names and one name nothing
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# serves from "glide2x.dll", through an import library made from a generated .def file.
set(glide_out ${CMAKE_CURRENT_BINARY_DIR}/glide_fixtures)
file(MAKE_DIRECTORY ${glide_out})
add_custom_command(OUTPUT ${glide_out}/GAME.EXE
    COMMAND ${Python3_EXECUTABLE} ${e2e_src}/glide_game.py ${glide_out}/glide_game.c
        ${glide_out}/glide_import.def
    COMMAND ${E2E_MINGW_DLLTOOL} -d ${glide_out}/glide_import.def -l ${glide_out}/libglide.a
    COMMAND ${E2E_MINGW_GCC} ${e2e_link} -o ${glide_out}/GAME.EXE ${glide_out}/glide_game.c
        -Wl,--entry=_start@0 -Wl,--image-base=0x400000 -L${glide_out} -lglide -luser32 -lkernel32
    DEPENDS ${e2e_src}/glide_game.py VERBATIM)
add_custom_command(OUTPUT ${glide_out}/glide_layout.h
    COMMAND /usr/bin/python3 ${e2e_src}/window_layout.py ${glide_out}/GAME.EXE
        ${glide_out}/glide_layout.h
    DEPENDS ${glide_out}/GAME.EXE ${e2e_src}/window_layout.py VERBATIM)
add_custom_command(OUTPUT ${glide_out}/glide_digests.h
    COMMAND sh -c "printf '#pragma once\\n#define GLIDE_GAME_SHA256 \"%s\"\\n' $(${E2E_SHA256SUM} GAME.EXE | cut -c1-64) > glide_digests.h"
    WORKING_DIRECTORY ${glide_out}
    DEPENDS ${glide_out}/GAME.EXE VERBATIM)
add_custom_command(OUTPUT ${glide_out}/expected.ppm
    COMMAND ${Python3_EXECUTABLE} ${e2e_src}/glide_picture.py ${glide_out}/expected.ppm 2
    DEPENDS ${e2e_src}/glide_picture.py VERBATIM)
add_custom_command(OUTPUT ${glide_out}/triangles.ppm
    COMMAND ${Python3_EXECUTABLE} ${e2e_src}/glide_triangles_picture.py ${glide_out}/triangles.ppm 2
    DEPENDS ${e2e_src}/glide_triangles_picture.py VERBATIM)
add_custom_target(glide_e2e_fixtures
    DEPENDS ${glide_out}/glide_layout.h ${glide_out}/glide_digests.h ${glide_out}/expected.ppm
        ${glide_out}/triangles.ppm)

add_executable(velmar_glide_e2e glide_e2e_program.cpp)
add_dependencies(velmar_glide_e2e glide_e2e_fixtures)
target_include_directories(velmar_glide_e2e PRIVATE ${glide_out} ${CMAKE_CURRENT_SOURCE_DIR}
    "${CMAKE_SOURCE_DIR}/runtime/src" "${CMAKE_SOURCE_DIR}")
target_link_libraries(velmar_glide_e2e PRIVATE recomp_loader recomp_host_mod recomp_sys)

recomp_test(glide_e2e_tests SOURCES glide_e2e_test.cpp LIBS recomp_fmt)
add_dependencies(glide_e2e_tests velmar_glide_e2e)
target_compile_definitions(glide_e2e_tests PRIVATE
    GLIDE_PROGRAM_PATH="$<TARGET_FILE:velmar_glide_e2e>" GLIDE_FIXTURE_DIR="${glide_out}")

# The window run, on a private Xvfb with the stand-in.
if(TARGET SDL3)
    add_dependencies(glide_e2e_tests SDL3)
    target_compile_definitions(glide_e2e_tests PRIVATE STANDIN_FOLDER="$<TARGET_FILE_DIR:SDL3>")
    add_test(NAME glide_window_e2e_tests
        COMMAND "${CMAKE_SOURCE_DIR}/tests/with_xvfb.sh" $<TARGET_FILE:glide_e2e_tests>
            --gtest_filter=GlideWindowRun.*)
    set_tests_properties(glide_window_e2e_tests PROPERTIES ENVIRONMENT GLIDE_E2E_XVFB=1
        TIMEOUT 300)
endif()
