# The DOS test release: a mingw-built program with one 16-bit section, laid out as a DOS-extender
# LE image, and the test program whose profile runs it.
set(dos_out ${e2e_out}/dos)
file(MAKE_DIRECTORY ${dos_out})
add_custom_command(OUTPUT ${dos_out}/DOSGAME.EXE
    COMMAND ${E2E_MINGW_GCC} ${e2e_link} -o ${dos_out}/DOSGAME.EXE ${e2e_src}/dos_game.c
        -Wl,--entry=_start -Wl,--image-base=0x400000
    DEPENDS ${e2e_src}/dos_game.c VERBATIM)
add_custom_command(OUTPUT ${dos_out}/MAV.EXE
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/runtime/le/le_from_pe.py
        ${dos_out}/DOSGAME.EXE ${dos_out}/MAV.EXE .seg16
    DEPENDS ${dos_out}/DOSGAME.EXE ${CMAKE_SOURCE_DIR}/tests/runtime/le/le_from_pe.py VERBATIM)
add_custom_command(OUTPUT ${dos_out}/dos_layout.h
    COMMAND /usr/bin/python3 ${e2e_src}/dos_layout.py ${dos_out}/DOSGAME.EXE
        ${dos_out}/dos_layout.h
    DEPENDS ${dos_out}/DOSGAME.EXE ${e2e_src}/dos_layout.py VERBATIM)
add_custom_command(OUTPUT ${dos_out}/dos_digests.h
    COMMAND sh -c "printf '#pragma once\\n#define MAV_SHA256 \"%s\"\\n' $(${E2E_SHA256SUM} MAV.EXE | cut -c1-64) > dos_digests.h"
    WORKING_DIRECTORY ${dos_out}
    DEPENDS ${dos_out}/MAV.EXE VERBATIM)
add_custom_target(e2e_dos_fixtures DEPENDS ${dos_out}/dos_layout.h ${dos_out}/dos_digests.h)

add_executable(velmar_dos_e2e dos_program.cpp)
add_dependencies(velmar_dos_e2e e2e_dos_fixtures)
target_include_directories(velmar_dos_e2e PRIVATE ${dos_out} "${CMAKE_SOURCE_DIR}/runtime/src"
    "${CMAKE_SOURCE_DIR}")
target_link_libraries(velmar_dos_e2e PRIVATE recomp_loader recomp_mods_overrides recomp_host_mod
    recomp_sys)

find_program(E2E_FAKETIME faketime REQUIRED)
recomp_test(e2e_dos_tests SOURCES dos_test.cpp)
add_dependencies(e2e_dos_tests velmar_dos_e2e)
target_link_libraries(e2e_dos_tests PRIVATE recomp_fmt)
target_compile_definitions(e2e_dos_tests PRIVATE DOS_PROGRAM_PATH="$<TARGET_FILE:velmar_dos_e2e>"
    DOS_FIXTURE_DIR="${dos_out}" FAKETIME_PATH="${E2E_FAKETIME}"
    VGA_PICTURES_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/vga_pictures.py")
