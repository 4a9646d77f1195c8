# Checks the built Windows module as a host would load it: it exports exactly plugMain and SetLogCallback,
# undecorated, and imports only DLLs that every Windows system has (no C or C++ runtime DLL of the compiler's).
# Usage: cmake -DOBJDUMP=<x86_64-w64-mingw32-objdump> -DMODULE=<path to QelFxThermal.dll> -P check_module_windows.cmake
if(NOT EXISTS "${MODULE}")
  message(FATAL_ERROR "no module at ${MODULE}")
endif()

execute_process(COMMAND ${OBJDUMP} -p "${MODULE}" OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${MODULE}")
endif()

# The export names, from the name pointer table: "\t[   0] plugMain".
string(FIND "${headers}" "[Ordinal/Name Pointer] Table" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${MODULE} has no export name table")
endif()
string(SUBSTRING "${headers}" ${start} -1 table)
string(REGEX MATCH "Table\n([ \t]*\\[[ 0-9]+\\] [^\n]+\n)+" table "${table}")
# Brackets would upset CMake's lists: strip the "[   0] " prefixes before splitting the table into names.
string(REGEX REPLACE "^Table\n" "" table "${table}")
string(REGEX REPLACE "[ \t]*\\[[ 0-9]+\\] " "" table "${table}")
string(STRIP "${table}" table)
string(REPLACE "\n" ";" exports "${table}")
list(SORT exports)
if(NOT exports STREQUAL "SetLogCallback;plugMain")
  message(FATAL_ERROR "exports are '${exports}', expected exactly plugMain and SetLogCallback")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" entries "${headers}")
set(imports "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "DLL Name: " "" dll "${entry}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  if(NOT lower MATCHES "^(kernel32|msvcrt|opengl32|user32|gdi32|advapi32)\\.dll$|^api-ms-win-[a-z0-9-]+\\.dll$")
    message(FATAL_ERROR "the module imports ${dll}, which a Windows system does not have (or not always)")
  endif()
  list(APPEND imports "${dll}")
endforeach()
message(STATUS "exports: ${exports}; imports: ${imports}")
