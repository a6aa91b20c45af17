# The input test release: a program that imports the window, its message loop and DirectInput's
# creator, and the test program whose translation logs what reaches them. It runs with the SDL3
# stand-in under a private Xvfb, where xdotool types and clicks.
if(NOT TARGET SDL3)
    return()
endif()
set(input_out ${CMAKE_CURRENT_BINARY_DIR}/input_fixtures)
e2e_windows_release(input input_game.c ${input_out} INPUT_GAME_SHA256
    LIBS user32 dinput dxguid kernel32)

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
