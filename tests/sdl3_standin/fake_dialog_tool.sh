#!/bin/sh
# Stands in for a dialog tool: records its arguments in $FAKE_DIALOG_FOLDER/arguments (one per
# NUL-terminated record), prints the lines of $FAKE_DIALOG_FOLDER/answer and exits with the code
# in $FAKE_DIALOG_FOLDER/exit. The folder is fixed before the program starts; the files change.
# Only shell builtins: PATH holds nothing but the tools under test.
for argument in "$@"; do
    printf '%s\0' "$argument"
done >"$FAKE_DIALOG_FOLDER/arguments"
while IFS= read -r line; do
    printf '%s\n' "$line"
done <"$FAKE_DIALOG_FOLDER/answer"
read -r code <"$FAKE_DIALOG_FOLDER/exit"
exit "$code"
