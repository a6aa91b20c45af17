# The input test release: a program that imports the window, its message loop and DirectInput's
# creator, and the test program whose translation logs what reaches them. It runs with the SDL3
# stand-in under a private Xvfb, where xdotool types and clicks.
if(NOT TARGET SDL3)
    return()
endif()
set(input_out ${CMAKE_CURRENT_BINARY_DIR}/input_fixtures)
file(MAKE_DIRECTORY ${input_out})
add_custom_command(OUTPUT ${input_out}/GAME.EXE
    COMMAND ${E2E_MINGW_GCC} ${e2e_link} -o ${input_out}/GAME.EXE ${e2e_src}/input_game.c
        -Wl,--entry=_start@0 -Wl,--image-base=0x400000 -luser32 -ldinput -ldxguid -lkernel32
    DEPENDS ${e2e_src}/input_game.c VERBATIM)
add_custom_command(OUTPUT ${input_out}/input_layout.h
    COMMAND /usr/bin/python3 ${e2e_src}/window_layout.py ${input_out}/GAME.EXE
        ${input_out}/input_layout.h
    DEPENDS ${input_out}/GAME.EXE ${e2e_src}/window_layout.py VERBATIM)
add_custom_command(OUTPUT ${input_out}/input_digests.h
    COMMAND sh -c "printf '#pragma once\\n#define INPUT_GAME_SHA256 \"%s\"\\n' $(${E2E_SHA256SUM} GAME.EXE | cut -c1-64) > input_digests.h"
    WORKING_DIRECTORY ${input_out}
    DEPENDS ${input_out}/GAME.EXE VERBATIM)
add_custom_target(input_e2e_fixtures DEPENDS ${input_out}/input_layout.h ${input_out}/input_digests.h)

add_executable(velmar_input_e2e input_e2e_program.cpp)
add_dependencies(velmar_input_e2e input_e2e_fixtures)
target_include_directories(velmar_input_e2e PRIVATE ${input_out} ${CMAKE_CURRENT_SOURCE_DIR}
    "${CMAKE_SOURCE_DIR}/runtime/src" "${CMAKE_SOURCE_DIR}")
target_link_libraries(velmar_input_e2e PRIVATE recomp_loader recomp_host_mod recomp_sys)

# Closes a window as a window manager would, for a run with none.
find_package(X11 REQUIRED)
add_executable(e2e_close_window fixtures/close_window.c)
target_link_libraries(e2e_close_window PRIVATE X11::X11)

add_executable(input_e2e_tests input_e2e_test.cpp)
target_link_libraries(input_e2e_tests PRIVATE recomp_fmt GTest::gtest GTest::gtest_main)
add_dependencies(input_e2e_tests velmar_input_e2e e2e_close_window SDL3)
target_compile_definitions(input_e2e_tests PRIVATE
    INPUT_PROGRAM_PATH="$<TARGET_FILE:velmar_input_e2e>" INPUT_FIXTURE_DIR="${input_out}"
    CLOSE_WINDOW_PATH="$<TARGET_FILE:e2e_close_window>" STANDIN_FOLDER="$<TARGET_FILE_DIR:SDL3>"
    WINDOW_PICTURE_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/window_picture.py")
add_test(NAME input_e2e_tests
    COMMAND "${CMAKE_SOURCE_DIR}/tests/with_xvfb.sh" $<TARGET_FILE:input_e2e_tests>)
set_tests_properties(input_e2e_tests PROPERTIES TIMEOUT 300)
