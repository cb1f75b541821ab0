#!/usr/bin/env bash
# Checks a built Velmora.dll: its export table holds exactly the names of the
# .def file, and it imports only Windows' own DLLs.
# Usage: check-dll.sh OBJDUMP DLL DEF
set -euo pipefail
objdump=$1 dll=$2 def=$3
dump=$("$objdump" -p "$dll")

expected=$(sed -n '/^EXPORTS/,$p' "$def" | tail -n +2 | awk 'NF {print $1}' | sort)
exported=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
           sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p' | sort)
if [ "$expected" != "$exported" ]; then
  echo "export table differs from $def:"; diff <(echo "$expected") <(echo "$exported") || true
  exit 1
fi

allowed='^(KERNEL32|ADVAPI32|SHELL32|USER32|msvcrt|bcrypt)\.dll$'
status=0
for name in $(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: //p'); do
  if ! [[ "$name" =~ $allowed ]]; then echo "imports $name, which is not Windows' own"; status=1; fi
done
[ $status -eq 0 ] && echo "exports: $(echo $exported); imports: $(printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')"
exit $status
