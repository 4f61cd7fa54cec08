#!/usr/bin/env bash
# Makes zdbf's man page from its own help: help2man turns `zdbf --help` into the page, and
# the help of every command (and of the commands of a group, such as `memo get`) becomes its
# COMMANDS section, so the page says what --help says and never falls behind it.
# Usage: zdbf_man_page.sh ZDBF OUTPUT
set -euo pipefail
zdbf=$1
out=$2
include=$(mktemp)
trap 'rm -f "$include"' EXIT

# The command names under "Subcommands:" of a help text.
commands_of() {
  "$zdbf" "$@" --help | awk '/^Subcommands:/ {on = 1; next} on && NF {print $1}'
}

{
  echo "[COMMANDS]"
  for command in $(commands_of); do
    subcommands=$(commands_of "$command")
    for name in ${subcommands:-""}; do
      echo ".SS \"zdbf $command${name:+ $name}\""
      echo ".nf"
      "$zdbf" $command $name --help | sed -e 's/\\/\\e/g' -e 's/^\./\\\&./'
      echo ".fi"
    done
  done
  cat <<'TEXT'
[EXPRESSIONS]
.nf
TEXT
  "$zdbf" help expressions | sed -e 's/\\/\\e/g' -e 's/^\./\\\&./'
  cat <<'TEXT'
.fi
[EXIT STATUS]
0 success; 1 the operation failed (bad data, I/O, a lock refused, a corrupt file); 2 a usage
error (an unknown command or option, a malformed field spec). A failure prints one line on
standard error that names the file and ends with the driver's codes.
[FILES]
A table cust.dbf keeps its memo texts in cust.dbt and its objects in cust.dfl, each extension
in the case of the table's (CUST.DBF: CUST.DBT, CUST.DFL); opening finds either case.
TEXT
} >"$include"

help2man --no-info --no-discard-stderr --section 1 --name "dBASE-style tables from the command line" \
  --include "$include" --output "$out" "$zdbf"
