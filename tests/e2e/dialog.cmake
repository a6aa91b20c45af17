# The dialog test release: a program whose resources (a windres-compiled .rc) hold its menu,
# accelerators and dialog, run headless through the accelerator, the window procedure and the
# dialog loop.
set(dialog_out ${CMAKE_CURRENT_BINARY_DIR}/dialog_fixtures)
e2e_windows_release(dialog dialog_game.c ${dialog_out} DIALOG_GAME_SHA256
    RESOURCES dialog_game.rc LIBS user32 kernel32)

add_executable(velmar_dialog_e2e dialog_e2e_program.cpp)
add_dependencies(velmar_dialog_e2e dialog_e2e_fixtures)
target_include_directories(velmar_dialog_e2e PRIVATE ${dialog_out}
    "${CMAKE_SOURCE_DIR}/runtime/src" "${CMAKE_SOURCE_DIR}")
target_link_libraries(velmar_dialog_e2e PRIVATE recomp_loader recomp_host_mod recomp_sys)

recomp_test(dialog_e2e_tests SOURCES dialog_e2e_test.cpp)
target_link_libraries(dialog_e2e_tests PRIVATE recomp_fmt)
add_dependencies(dialog_e2e_tests velmar_dialog_e2e)
target_compile_definitions(dialog_e2e_tests PRIVATE
    DIALOG_PROGRAM_PATH="$<TARGET_FILE:velmar_dialog_e2e>" DIALOG_FIXTURE_DIR="${dialog_out}")
