/* A recording SDL3 for the runtime's own callers: it answers as SDL3 3.4 does and writes one line
   per call to $RECORDING_SDL3_FOLDER/calls. Like SDL3 it reads the environment once, on first use,
   so a test sets the folder before its first SDL3 call and steers the answers through files in
   it afterwards: with a file "no_display" there, the message box can't be shown, as SDL3 answers
   without a display. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char folder[4096];
static bool environment_read;
static const char* error_text = "";

static void read_environment(void) {
    if (environment_read)
        return;
    environment_read = true;
    const char* value = getenv("RECORDING_SDL3_FOLDER");
    if (value)
        snprintf(folder, sizeof folder, "%s", value);
}

static bool folder_has(const char* name) {
    char path[4200];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    return access(path, F_OK) == 0;
}

static FILE* open_calls(void) {
    char path[4200];
    snprintf(path, sizeof path, "%s/calls", folder);
    return folder[0] ? fopen(path, "a") : NULL;
}

bool SDL_ShowSimpleMessageBox(uint32_t flags, const char* title, const char* message,
                              void* window) {
    read_environment();
    /* Where standard error stood when the box was asked for, to show what came before it. */
    long written = (long)lseek(STDERR_FILENO, 0, SEEK_CUR);
    FILE* calls = open_calls();
    if (calls) {
        fprintf(calls, "SDL_ShowSimpleMessageBox flags=%u window=%s stderr_at=%ld\n%s\n%s\n--\n",
                (unsigned)flags, window ? "some" : "none", written, title, message);
        fclose(calls);
    }
    if (folder_has("no_display")) {
        error_text = "No message system available";
        return false;
    }
    return true;
}

const char* SDL_GetError(void) {
    read_environment();
    return error_text;
}

void SDL_free(void* memory) {
    free(memory);
}
