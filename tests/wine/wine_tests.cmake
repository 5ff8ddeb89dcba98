# Tests that only a cross build under Wine adds.
#
# Wine gives a program a console only when it runs on a terminal; ctest's
# pipes give none. The console tests therefore run once more on a
# pseudo-terminal made by script(1), judged by their exit code alone; there a missing console is a failure,
# not a skip.
find_program(DITHRA_SCRIPT_PROGRAM script)
if(DITHRA_SCRIPT_PROGRAM AND TARGET dithra_tests)
    add_test(NAME WineConsole.JapaneseUsageFollowsTheConsoleCodePage
             COMMAND ${DITHRA_SCRIPT_PROGRAM} -qec
                     "DITHRA_REQUIRE_CONSOLE=1 ${PROJECT_SOURCE_DIR}/tests/wine/run.sh ${DITHRA_WINEPREFIX} $<TARGET_FILE:dithra_tests> --gtest_filter=WindowsHost.JapaneseUsageFollowsTheConsoleCodePage"
                     /dev/null)
endif()

# The preview in a real terminal, through Wine's console; skipped without tmux.
add_test(NAME WineConsole.PreviewInTmux
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/preview_tmux.sh ${PROJECT_SOURCE_DIR}/tests/wine/run.sh
                 ${DITHRA_WINEPREFIX} $<TARGET_FILE:dithra> ${PROJECT_SOURCE_DIR}/samples/testcard.bmp)
set_tests_properties(WineConsole.PreviewInTmux PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)

# Linked statically: dithra.exe imports nothing but Windows' own DLLs.
find_program(DITHRA_MINGW_OBJDUMP NAMES ${CMAKE_OBJDUMP} x86_64-w64-mingw32-objdump)
if(DITHRA_MINGW_OBJDUMP)
    add_test(NAME WindowsExe.ImportsOnlySystemDlls
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/system_dlls.sh ${DITHRA_MINGW_OBJDUMP} $<TARGET_FILE:dithra>)
endif()
