# The DOS sound-library run: the DOS test release with the sound library's entry points bound.
add_executable(velmar_soundlib_e2e soundlib_e2e_program.cpp)
add_dependencies(velmar_soundlib_e2e e2e_dos_fixtures)
target_include_directories(velmar_soundlib_e2e PRIVATE ${dos_out}
    "${CMAKE_SOURCE_DIR}/runtime/src" "${CMAKE_SOURCE_DIR}")
target_link_libraries(velmar_soundlib_e2e PRIVATE recomp_loader recomp_mods_overrides
    recomp_host_mod recomp_sys)

recomp_test(soundlib_e2e_tests SOURCES soundlib_e2e_test.cpp)
add_dependencies(soundlib_e2e_tests velmar_soundlib_e2e)
target_compile_definitions(soundlib_e2e_tests PRIVATE
    SOUNDLIB_PROGRAM_PATH="$<TARGET_FILE:velmar_soundlib_e2e>" DOS_FIXTURE_DIR="${dos_out}")
