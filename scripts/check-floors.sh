#!/usr/bin/env bash
# Lists every #include in src/ that runs upward: to a higher floor, or from a core folder into a ui/
# folder. The build refuses these where a .cpp compiles them; this also finds them in headers that no
# .cpp includes yet. The floors are read from src/CMakeLists.txt, where they are written once.
set -euo pipefail
cd "$(dirname "$0")/.."
floors=$(sed -n 's/^set(KVNT_FLOORS \(.*\))$/\1/p' src/CMakeLists.txt)
grep -rn '^#include "' src --include='*.h' --include='*.cpp' | awk -v floors="$floors" '
BEGIN { n = split(floors, list, " "); for (i = 1; i <= n; i++) rank[list[i]] = i }
{
    split($0, at, ":"); file = at[1]; from = substr(file, 5)
    split(from, f, "/")
    if (!(f[1] in rank) || from ~ /\/main\.cpp$/) next  # cli, release and the mains sit on top
    match($0, /#include "[^"]*"/); to = substr($0, RSTART + 10, RLENGTH - 11)
    split(to, t, "/")
    if (!(t[1] in rank) || index(to, "/") == 0) next
    if (rank[t[1]] > rank[f[1]] || (to ~ /\/ui\// && from !~ /\/ui\//)) {
        print at[1] ":" at[2] ": " to " runs upward"; bad = 1
    }
}
END { exit bad }'
