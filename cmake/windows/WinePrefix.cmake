# Makes the Wine prefix PREFIX once (cmake -DWINE=<wine> -DPREFIX=<dir> -P ...):
# initialised, and reporting Windows 10 (Wine reports Windows 7 otherwise).
# A prefix that exists is kept.
if(EXISTS ${PREFIX}/system.reg AND EXISTS ${PREFIX}/.veltaris-win10)
  return()
endif()
set(ENV{WINEPREFIX} ${PREFIX})
execute_process(COMMAND ${WINE} wineboot -i RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wineboot -i failed in ${PREFIX}: ${status}")
endif()
execute_process(COMMAND ${WINE} winecfg -v win10 RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "winecfg -v win10 failed in ${PREFIX}: ${status}")
endif()
# wineserver writes the registry lazily: wait for it before the tests start.
execute_process(COMMAND wineserver -w)
file(TOUCH ${PREFIX}/.veltaris-win10)
