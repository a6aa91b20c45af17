#!/bin/sh
# Stands in for zenity or kdialog: records its arguments (one per NUL-terminated record), prints
# the answer it was given and exits with the given code.
for argument in "$@"; do
    printf '%s\0' "$argument"
done >"$FAKE_DIALOG_LOG"
printf '%s' "$FAKE_DIALOG_ANSWER"
exit "$FAKE_DIALOG_EXIT"
