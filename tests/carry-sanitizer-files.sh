# Sourced by the run-unprivileged.sh scripts: carry_sanitizer_files <folder>
# copies the leak checker's suppressions file that LSAN_OPTIONS names into
# <folder>, readable by all, and points LSAN_OPTIONS at the copy. The file
# lies below the clone, which the unprivileged account may not reach (a
# clone in root's home); without it a sanitizer build fails at its first
# suppressed leak.
carry_sanitizer_files() {
  local folder=$1 suppressions
  [[ ${LSAN_OPTIONS:-} =~ (^|:)suppressions=([^:]*) ]] || return 0
  suppressions=${BASH_REMATCH[2]}
  cp "$suppressions" "$folder/lsan-suppressions.txt"
  chmod a+r "$folder/lsan-suppressions.txt"
  export LSAN_OPTIONS=${LSAN_OPTIONS/suppressions=$suppressions/suppressions=$folder/lsan-suppressions.txt}
}
