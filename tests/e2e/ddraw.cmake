# The DirectDraw test release: a program that imports DirectDraw's creator, DrawDib's functions,
# the window and kernel32's file calls, and the test program whose translation draws through them.
set(ddraw_out ${CMAKE_CURRENT_BINARY_DIR}/ddraw_fixtures)
e2e_windows_release(ddraw ddraw_game.c ${ddraw_out} DDRAW_GAME_SHA256
    LIBS ddraw msvfw32 user32 gdi32 kernel32)

add_executable(velmar_ddraw_e2e ddraw_e2e_program.cpp)
add_dependencies(velmar_ddraw_e2e ddraw_e2e_fixtures)
target_include_directories(velmar_ddraw_e2e PRIVATE ${ddraw_out} ${CMAKE_CURRENT_SOURCE_DIR}
    "${CMAKE_SOURCE_DIR}/runtime/src" "${CMAKE_SOURCE_DIR}")
target_link_libraries(velmar_ddraw_e2e PRIVATE recomp_loader recomp_host_mod recomp_sys)

find_program(E2E_IMAGEMAGICK_CONVERT convert PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
# With the stand-in, the same tests run under a private Xvfb, where the window is checked too.
set(ddraw_test_definitions DDRAW_PROGRAM_PATH="$<TARGET_FILE:velmar_ddraw_e2e>"
    DDRAW_FIXTURE_DIR="${ddraw_out}" CONVERT_PATH="${E2E_IMAGEMAGICK_CONVERT}"
    WINDOW_PICTURE_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/window_picture.py")
if(TARGET SDL3)
    add_executable(ddraw_e2e_tests ddraw_e2e_test.cpp)
    target_link_libraries(ddraw_e2e_tests PRIVATE recomp_fmt GTest::gtest GTest::gtest_main)
    add_dependencies(ddraw_e2e_tests velmar_ddraw_e2e SDL3)
    target_compile_definitions(ddraw_e2e_tests PRIVATE ${ddraw_test_definitions}
        STANDIN_FOLDER="$<TARGET_FILE_DIR:SDL3>")
    add_test(NAME ddraw_e2e_tests
        COMMAND "${CMAKE_SOURCE_DIR}/tests/with_xvfb.sh" $<TARGET_FILE:ddraw_e2e_tests>)
    set_tests_properties(ddraw_e2e_tests PROPERTIES TIMEOUT 300)
else()
    recomp_test(ddraw_e2e_tests SOURCES ddraw_e2e_test.cpp)
    add_dependencies(ddraw_e2e_tests velmar_ddraw_e2e)
    target_link_libraries(ddraw_e2e_tests PRIVATE recomp_fmt)
    target_compile_definitions(ddraw_e2e_tests PRIVATE ${ddraw_test_definitions})
endif()
