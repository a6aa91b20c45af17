# The sound test release: a program that imports DirectSound, the MCI and mixer functions of
# "audio.dll" (through an import library made from a .def file) and the message pump.
set(audio_out ${CMAKE_CURRENT_BINARY_DIR}/audio_fixtures)
file(MAKE_DIRECTORY ${audio_out})
add_custom_command(OUTPUT ${audio_out}/GAME.EXE
    COMMAND ${E2E_MINGW_DLLTOOL} -k -d ${e2e_src}/audio_import.def -l ${audio_out}/libaudio.a
    COMMAND ${E2E_MINGW_GCC} ${e2e_link} -o ${audio_out}/GAME.EXE ${e2e_src}/audio_game.c
        -Wl,--entry=_start@0 -Wl,--image-base=0x400000 -L${audio_out} -laudio -ldsound -luser32
        -lkernel32
    DEPENDS ${e2e_src}/audio_game.c ${e2e_src}/audio_import.def VERBATIM)
add_custom_command(OUTPUT ${audio_out}/audio_layout.h
    COMMAND /usr/bin/python3 ${e2e_src}/window_layout.py ${audio_out}/GAME.EXE
        ${audio_out}/audio_layout.h
    DEPENDS ${audio_out}/GAME.EXE ${e2e_src}/window_layout.py VERBATIM)
add_custom_command(OUTPUT ${audio_out}/audio_digests.h
    COMMAND sh -c "printf '#pragma once\\n#define AUDIO_GAME_SHA256 \"%s\"\\n' $(${E2E_SHA256SUM} GAME.EXE | cut -c1-64) > audio_digests.h"
    WORKING_DIRECTORY ${audio_out}
    DEPENDS ${audio_out}/GAME.EXE VERBATIM)
add_custom_target(audio_e2e_fixtures DEPENDS ${audio_out}/audio_layout.h ${audio_out}/audio_digests.h)

add_executable(velmar_audio_e2e audio_e2e_program.cpp)
add_dependencies(velmar_audio_e2e audio_e2e_fixtures)
target_include_directories(velmar_audio_e2e PRIVATE ${audio_out}
    "${CMAKE_SOURCE_DIR}/runtime/src" "${CMAKE_SOURCE_DIR}")
target_link_libraries(velmar_audio_e2e PRIVATE recomp_loader recomp_host_mod recomp_sys)

recomp_test(audio_e2e_tests SOURCES audio_e2e_test.cpp LIBS recomp_fmt LABELS thread)
add_dependencies(audio_e2e_tests velmar_audio_e2e)
target_compile_definitions(audio_e2e_tests PRIVATE
    AUDIO_PROGRAM_PATH="$<TARGET_FILE:velmar_audio_e2e>" AUDIO_FIXTURE_DIR="${audio_out}")
# The device run needs the SDL3 stand-in; without it that test is skipped.
if(TARGET SDL3)
    add_dependencies(audio_e2e_tests SDL3)
    target_compile_definitions(audio_e2e_tests PRIVATE STANDIN_FOLDER="$<TARGET_FILE_DIR:SDL3>")
endif()
