# The MIDI test release: a program that imports the winmm stream functions and the message pump
# and exports the stream's callback.
set(midi_out ${CMAKE_CURRENT_BINARY_DIR}/midi_fixtures)
file(MAKE_DIRECTORY ${midi_out})
add_custom_command(OUTPUT ${midi_out}/GAME.EXE
    COMMAND ${E2E_MINGW_GCC} ${e2e_link} -o ${midi_out}/GAME.EXE ${e2e_src}/midi_game.c
        -Wl,--entry=_start@0 -Wl,--image-base=0x400000 -lwinmm -luser32 -lkernel32
    DEPENDS ${e2e_src}/midi_game.c VERBATIM)
add_custom_command(OUTPUT ${midi_out}/midi_layout.h
    COMMAND /usr/bin/python3 ${e2e_src}/window_layout.py ${midi_out}/GAME.EXE
        ${midi_out}/midi_layout.h
    DEPENDS ${midi_out}/GAME.EXE ${e2e_src}/window_layout.py VERBATIM)
add_custom_command(OUTPUT ${midi_out}/midi_digests.h
    COMMAND sh -c "printf '#pragma once\\n#define MIDI_GAME_SHA256 \"%s\"\\n' $(${E2E_SHA256SUM} GAME.EXE | cut -c1-64) > midi_digests.h"
    WORKING_DIRECTORY ${midi_out}
    DEPENDS ${midi_out}/GAME.EXE VERBATIM)
add_custom_target(midi_e2e_fixtures DEPENDS ${midi_out}/midi_layout.h ${midi_out}/midi_digests.h)

add_executable(velmar_midi_e2e midi_e2e_program.cpp)
add_dependencies(velmar_midi_e2e midi_e2e_fixtures)
target_include_directories(velmar_midi_e2e PRIVATE ${midi_out}
    "${CMAKE_SOURCE_DIR}/runtime/src" "${CMAKE_SOURCE_DIR}")
target_link_libraries(velmar_midi_e2e PRIVATE recomp_loader recomp_host_mod recomp_sys)

recomp_test(midi_e2e_tests SOURCES midi_e2e_test.cpp)
add_dependencies(midi_e2e_tests velmar_midi_e2e)
target_compile_definitions(midi_e2e_tests PRIVATE
    MIDI_PROGRAM_PATH="$<TARGET_FILE:velmar_midi_e2e>" MIDI_FIXTURE_DIR="${midi_out}")
# The device run needs the SDL3 stand-in; without it that test is skipped.
if(TARGET SDL3)
    add_dependencies(midi_e2e_tests SDL3)
    target_compile_definitions(midi_e2e_tests PRIVATE STANDIN_FOLDER="$<TARGET_FILE_DIR:SDL3>")
endif()
