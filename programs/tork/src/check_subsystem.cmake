# Fails the build when the Windows program isn't built for the GUI subsystem (2), which keeps a
# console window from opening beside the game. Run with -DOBJDUMP=... -DPROGRAM=....
execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${OBJDUMP} couldn't read ${PROGRAM}")
endif()
if(NOT headers MATCHES "\nSubsystem[ \t]+0*2[ \t]")
    string(REGEX MATCH "\nSubsystem[ \t][^\n]*" line "${headers}")
    string(STRIP "${line}" line)
    # Gone, so that the next build links it again instead of taking it as up to date.
    file(REMOVE "${PROGRAM}")
    message(FATAL_ERROR "${PROGRAM} isn't built for the GUI subsystem: ${line}")
endif()
