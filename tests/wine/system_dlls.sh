#!/usr/bin/env bash
# dithra.exe must run alone: every DLL it imports is one that Windows itself
# ships. A libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll here
# would mean the static linking came undone.
#
#   system_dlls.sh OBJDUMP PROGRAM.exe
set -euo pipefail

objdump=$1
program=$2
allowed=" kernel32.dll msvcrt.dll shell32.dll user32.dll advapi32.dll "

imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
if [ -z "$imports" ]; then
    echo "no imports found in $program" >&2
    exit 1
fi
status=0
for dll in $imports; do
    if [[ $allowed == *" $dll "* ]]; then
        echo "system DLL: $dll"
    else
        echo "NOT a system DLL: $dll" >&2
        status=1
    fi
done
exit $status
