# Scripted runs of the windowed test release: RECOMP_SCRIPT drives it headless.
recomp_test(script_e2e_tests SOURCES script_e2e_test.cpp)
add_dependencies(script_e2e_tests velmar_window_e2e velmar_audio_e2e velmar_dialog_e2e)
target_compile_definitions(script_e2e_tests PRIVATE
    WINDOW_PROGRAM_PATH="$<TARGET_FILE:velmar_window_e2e>" WINDOW_FIXTURE_DIR="${window_out}"
    DIALOG_PROGRAM_PATH="$<TARGET_FILE:velmar_dialog_e2e>" DIALOG_FIXTURE_DIR="${dialog_out}"
    AUDIO_PROGRAM_PATH="$<TARGET_FILE:velmar_audio_e2e>" AUDIO_FIXTURE_DIR="${audio_out}")

# The stall test release: a program that stops checking its messages while a multimedia timer
# runs, for the stall watchdog.
find_program(E2E_MINGW_OBJDUMP i686-w64-mingw32-objdump REQUIRED)
set(stall_out ${CMAKE_CURRENT_BINARY_DIR}/stall_fixtures)
e2e_windows_release(stall stall_game.c ${stall_out} STALL_GAME_SHA256 LIBS user32 winmm kernel32)
add_custom_command(OUTPUT ${stall_out}/stall_returns.h
    COMMAND /usr/bin/python3 ${e2e_src}/stall_returns.py ${stall_out}/GAME.EXE
        ${stall_out}/stall_returns.h ${E2E_MINGW_OBJDUMP}
    DEPENDS ${stall_out}/GAME.EXE ${e2e_src}/stall_returns.py VERBATIM)
add_custom_target(stall_returns DEPENDS ${stall_out}/stall_returns.h)
add_dependencies(stall_returns stall_e2e_fixtures)

add_executable(velmar_stall_e2e stall_e2e_program.cpp)
add_dependencies(velmar_stall_e2e stall_e2e_fixtures stall_returns)
target_include_directories(velmar_stall_e2e PRIVATE ${stall_out} ${CMAKE_CURRENT_SOURCE_DIR}
    "${CMAKE_SOURCE_DIR}/runtime/src" "${CMAKE_SOURCE_DIR}")
target_link_libraries(velmar_stall_e2e PRIVATE recomp_loader recomp_host_mod recomp_sys)

recomp_test(stall_e2e_tests SOURCES stall_e2e_test.cpp LABELS stall)
add_dependencies(stall_e2e_tests velmar_stall_e2e stall_returns)
target_include_directories(stall_e2e_tests PRIVATE ${stall_out})
target_compile_definitions(stall_e2e_tests PRIVATE
    STALL_PROGRAM_PATH="$<TARGET_FILE:velmar_stall_e2e>" STALL_FIXTURE_DIR="${stall_out}")
