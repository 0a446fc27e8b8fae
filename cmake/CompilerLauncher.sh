#!/usr/bin/env bash
# The compiler launcher of every build: runs the compiler cache with keys that
# do not depend on the clone's folder.
# usage: CompilerLauncher.sh SOURCE_DIR CCACHE COMPILER ARGS...
# Paths on the command line are made relative to the clone by CCACHE_BASEDIR,
# but the cache hashes a source file's text, and CMake's unity batches include
# their files by absolute path: a batch is compiled from a copy beside it that
# includes them relative to itself (rewritten only when it changes).
set -euo pipefail
source_dir=$1
shift
args=("$@")
for i in "${!args[@]}"; do
    case ${args[$i]} in
        */Unity/unity_*.cxx)
            batch=${args[$i]}
            copy=${batch%.cxx}.relative.cxx
            relative=$(realpath -m --relative-to="$(dirname "$batch")" "$source_dir")
            # Plain string replacement: the clone's folder may hold any character.
            while IFS= read -r line || [ -n "$line" ]; do
                printf '%s\n' "${line/#"#include \"$source_dir/"/"#include \"$relative/"}"
            done < "$batch" > "$copy.new"
            if cmp -s "$copy.new" "$copy"; then
                rm -f "$copy.new"
            else
                mv -f "$copy.new" "$copy"
            fi
            args[$i]=$copy
            ;;
    esac
done
export CCACHE_BASEDIR=$source_dir CCACHE_DEPEND=1
exec "${args[@]}"
