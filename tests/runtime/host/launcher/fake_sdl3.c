/* A test double for the two SDL3 functions the program paths call: the preference folder is
   "$FAKE_SDL3_PREF_ROOT/{org}/{app}/", made like SDL makes it. Without the variable there is no
   path, as when SDL can't find a home folder. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

char* SDL_GetPrefPath(const char* org, const char* app)
{
    const char* root = getenv("FAKE_SDL3_PREF_ROOT");
    if (!root || !org || !app)
        return NULL;
    size_t size = strlen(root) + strlen(org) + strlen(app) + 4;
    char* path = malloc(size);
    mkdir(root, 0700);
    snprintf(path, size, "%s/%s", root, org);
    mkdir(path, 0700);
    snprintf(path, size, "%s/%s/%s", root, org, app);
    mkdir(path, 0700);
    strcat(path, "/");
    return path;
}

void SDL_free(void* memory) { free(memory); }
