# Scripted runs of the windowed test release: RECOMP_SCRIPT drives it headless.
recomp_test(script_e2e_tests SOURCES script_e2e_test.cpp)
add_dependencies(script_e2e_tests velmar_window_e2e)
target_compile_definitions(script_e2e_tests PRIVATE
    WINDOW_PROGRAM_PATH="$<TARGET_FILE:velmar_window_e2e>" WINDOW_FIXTURE_DIR="${window_out}")
