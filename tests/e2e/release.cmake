# e2e_windows_release(NAME SOURCE OUT DIGEST [RESOURCES rc] LIBS lib...)
# A Windows test release: OUT/GAME.EXE linked by mingw from the fixture SOURCE (and the fixture
# .rc, compiled by windres, when RESOURCES names one) with the import libraries, OUT/NAME_layout.h of its entry, exports and import slots, OUT/NAME_digests.h
# defining DIGEST as its SHA-256, and the target NAME_e2e_fixtures that makes them.
function(e2e_windows_release name source out digest)
    cmake_parse_arguments(ARG "" "RESOURCES" "LIBS" ${ARGN})
    file(MAKE_DIRECTORY ${out})
    list(TRANSFORM ARG_LIBS PREPEND "-l" OUTPUT_VARIABLE link_libraries)
    set(objects)
    set(resource_commands)
    set(resource_sources)
    if(ARG_RESOURCES)
        find_program(E2E_MINGW_WINDRES i686-w64-mingw32-windres REQUIRED)
        set(objects ${out}/resources.o)
        set(resource_commands COMMAND ${E2E_MINGW_WINDRES} ${e2e_src}/${ARG_RESOURCES} -O coff
            -o ${out}/resources.o)
        set(resource_sources ${e2e_src}/${ARG_RESOURCES})
    endif()
    add_custom_command(OUTPUT ${out}/GAME.EXE
        ${resource_commands}
        COMMAND ${E2E_MINGW_GCC} ${e2e_link} -o ${out}/GAME.EXE ${e2e_src}/${source} ${objects}
            -Wl,--entry=_start@0 -Wl,--image-base=0x400000 ${link_libraries}
        DEPENDS ${e2e_src}/${source} ${resource_sources} ${e2e_src}/game_window.h VERBATIM)
    add_custom_command(OUTPUT ${out}/${name}_layout.h
        COMMAND /usr/bin/python3 ${e2e_src}/window_layout.py ${out}/GAME.EXE ${out}/${name}_layout.h
        DEPENDS ${out}/GAME.EXE ${e2e_src}/window_layout.py VERBATIM)
    add_custom_command(OUTPUT ${out}/${name}_digests.h
        COMMAND sh -c "printf '#pragma once\\n#define ${digest} \"%s\"\\n' $(${E2E_SHA256SUM} GAME.EXE | cut -c1-64) > ${name}_digests.h"
        WORKING_DIRECTORY ${out}
        DEPENDS ${out}/GAME.EXE VERBATIM)
    add_custom_target(${name}_e2e_fixtures DEPENDS ${out}/${name}_layout.h ${out}/${name}_digests.h)
endfunction()
