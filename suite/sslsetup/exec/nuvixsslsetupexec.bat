#!/bin/sh
# The SSL set-up script of the storage suite (a sample): it shows the
# environment the launcher prepared and the arguments it received, and ends
# with the status given as its first argument when that is a number.
printf 'NUVIX_HOME=%s\n' "$NUVIX_HOME"
printf 'QLOGLIB_CLASS=%s\n' "$QLOGLIB_CLASS"
printf 'QLOGLIB_PATH=%s\n' "$QLOGLIB_PATH"
printf 'arguments: %s\n' "$#"
for argument in "$@"; do
  printf '[%s]\n' "$argument"
done
first=$(printf '%s' "${1:-}" | tr -d '"')
case "$first" in
  ''|*[!0-9]*) exit 0 ;;
  *) exit "$first" ;;
esac
