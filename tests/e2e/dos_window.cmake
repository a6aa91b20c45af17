# The DOS window test release: a mingw-built program laid out as a DOS-extender LE image, and the
# test program whose translations draw in mode 13h and take the keyboard and the mouse. It runs
# with the SDL3 stand-in under a private Xvfb.
if(NOT TARGET SDL3)
    return()
endif()
set(dos_window_out ${CMAKE_CURRENT_BINARY_DIR}/dos_window_fixtures)
file(MAKE_DIRECTORY ${dos_window_out})
add_custom_command(OUTPUT ${dos_window_out}/DOSGAME.EXE
    COMMAND ${E2E_MINGW_GCC} ${e2e_link} -o ${dos_window_out}/DOSGAME.EXE
        ${e2e_src}/dos_window_game.c -Wl,--entry=_start -Wl,--image-base=0x400000
    DEPENDS ${e2e_src}/dos_window_game.c VERBATIM)
add_custom_command(OUTPUT ${dos_window_out}/MAV.EXE
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/runtime/le/le_from_pe.py
        ${dos_window_out}/DOSGAME.EXE ${dos_window_out}/MAV.EXE
    DEPENDS ${dos_window_out}/DOSGAME.EXE ${CMAKE_SOURCE_DIR}/tests/runtime/le/le_from_pe.py
    VERBATIM)
add_custom_command(OUTPUT ${dos_window_out}/dos_window_layout.h
    COMMAND /usr/bin/python3 ${e2e_src}/dos_layout.py ${dos_window_out}/DOSGAME.EXE
        ${dos_window_out}/dos_window_layout.h
    DEPENDS ${dos_window_out}/DOSGAME.EXE ${e2e_src}/dos_layout.py VERBATIM)
add_custom_command(OUTPUT ${dos_window_out}/dos_window_digests.h
    COMMAND sh -c "printf '#pragma once\\n#define DOS_WINDOW_SHA256 \"%s\"\\n' $(${E2E_SHA256SUM} MAV.EXE | cut -c1-64) > dos_window_digests.h"
    WORKING_DIRECTORY ${dos_window_out}
    DEPENDS ${dos_window_out}/MAV.EXE VERBATIM)
add_custom_target(e2e_dos_window_fixtures
    DEPENDS ${dos_window_out}/dos_window_layout.h ${dos_window_out}/dos_window_digests.h)

add_executable(velmar_dos_window_e2e dos_window_program.cpp)
add_dependencies(velmar_dos_window_e2e e2e_dos_window_fixtures)
target_include_directories(velmar_dos_window_e2e PRIVATE ${dos_window_out}
    "${CMAKE_SOURCE_DIR}/runtime/src" "${CMAKE_SOURCE_DIR}")
target_link_libraries(velmar_dos_window_e2e PRIVATE recomp_loader recomp_host_mod recomp_sys)

add_executable(dos_window_e2e_tests dos_window_test.cpp)
target_link_libraries(dos_window_e2e_tests PRIVATE recomp_fmt GTest::gtest GTest::gtest_main)
add_dependencies(dos_window_e2e_tests velmar_dos_window_e2e SDL3)
target_compile_definitions(dos_window_e2e_tests PRIVATE
    DOS_WINDOW_PROGRAM_PATH="$<TARGET_FILE:velmar_dos_window_e2e>"
    DOS_WINDOW_FIXTURE_DIR="${dos_window_out}" STANDIN_FOLDER="$<TARGET_FILE_DIR:SDL3>"
    VGA_PICTURES_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/vga_pictures.py"
    WINDOW_PICTURE_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/window_picture.py")
add_test(NAME dos_window_e2e_tests
    COMMAND "${CMAKE_SOURCE_DIR}/tests/with_xvfb.sh" $<TARGET_FILE:dos_window_e2e_tests>)
set_tests_properties(dos_window_e2e_tests PROPERTIES TIMEOUT 300)

# Scripted runs of the DOS window test release, headless.
recomp_test(dos_script_e2e_tests SOURCES dos_script_e2e_test.cpp LIBS recomp_fmt)
add_dependencies(dos_script_e2e_tests velmar_dos_window_e2e)
target_compile_definitions(dos_script_e2e_tests PRIVATE
    DOS_WINDOW_PROGRAM_PATH="$<TARGET_FILE:velmar_dos_window_e2e>"
    DOS_WINDOW_FIXTURE_DIR="${dos_window_out}"
    VGA_PICTURES_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/vga_pictures.py")
