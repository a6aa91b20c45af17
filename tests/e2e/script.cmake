# Scripted runs of the windowed test release: RECOMP_SCRIPT drives it headless.
recomp_test(script_e2e_tests SOURCES script_e2e_test.cpp)
add_dependencies(script_e2e_tests velmar_window_e2e velmar_audio_e2e)
target_compile_definitions(script_e2e_tests PRIVATE
    WINDOW_PROGRAM_PATH="$<TARGET_FILE:velmar_window_e2e>" WINDOW_FIXTURE_DIR="${window_out}"
    AUDIO_PROGRAM_PATH="$<TARGET_FILE:velmar_audio_e2e>" AUDIO_FIXTURE_DIR="${audio_out}")

# The stall test release: a program that stops checking its messages while a multimedia timer
# runs, for the stall watchdog.
find_program(E2E_MINGW_OBJDUMP i686-w64-mingw32-objdump REQUIRED)
set(stall_out ${CMAKE_CURRENT_BINARY_DIR}/stall_fixtures)
file(MAKE_DIRECTORY ${stall_out})
add_custom_command(OUTPUT ${stall_out}/GAME.EXE
    COMMAND ${E2E_MINGW_GCC} ${e2e_link} -o ${stall_out}/GAME.EXE ${e2e_src}/stall_game.c
        -Wl,--entry=_start@0 -Wl,--image-base=0x400000 -luser32 -lwinmm -lkernel32
    DEPENDS ${e2e_src}/stall_game.c VERBATIM)
add_custom_command(OUTPUT ${stall_out}/stall_layout.h
    COMMAND /usr/bin/python3 ${e2e_src}/stall_layout.py ${stall_out}/GAME.EXE
        ${stall_out}/stall_layout.h ${E2E_MINGW_OBJDUMP}
    DEPENDS ${stall_out}/GAME.EXE ${e2e_src}/stall_layout.py VERBATIM)
add_custom_command(OUTPUT ${stall_out}/stall_digests.h
    COMMAND sh -c "printf '#pragma once\\n#define STALL_GAME_SHA256 \"%s\"\\n' $(${E2E_SHA256SUM} GAME.EXE | cut -c1-64) > stall_digests.h"
    WORKING_DIRECTORY ${stall_out}
    DEPENDS ${stall_out}/GAME.EXE VERBATIM)
add_custom_target(stall_e2e_fixtures DEPENDS ${stall_out}/stall_layout.h ${stall_out}/stall_digests.h)

add_executable(velmar_stall_e2e stall_e2e_program.cpp)
add_dependencies(velmar_stall_e2e stall_e2e_fixtures)
target_include_directories(velmar_stall_e2e PRIVATE ${stall_out}
    "${CMAKE_SOURCE_DIR}/runtime/src" "${CMAKE_SOURCE_DIR}")
target_link_libraries(velmar_stall_e2e PRIVATE recomp_loader recomp_host_mod recomp_sys)

recomp_test(stall_e2e_tests SOURCES stall_e2e_test.cpp LABELS stall)
add_dependencies(stall_e2e_tests velmar_stall_e2e)
target_include_directories(stall_e2e_tests PRIVATE ${stall_out})
target_compile_definitions(stall_e2e_tests PRIVATE
    STALL_PROGRAM_PATH="$<TARGET_FILE:velmar_stall_e2e>" STALL_FIXTURE_DIR="${stall_out}")
