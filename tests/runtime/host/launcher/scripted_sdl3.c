/* A scripted SDL3 for the launcher: it answers from files in $SCRIPTED_SDL3_FOLDER and writes one
   line per call to "calls" there, each starting with "first" or "other" for the calling thread.
     bounds   "W H" for the primary display's usable bounds, or "fail"
     fail     names of SDL_Init, SDL_CreateWindow, SDL_CreateRenderer that answer failure
     events   one event a line, handed out by SDL_PollEvent in window pixels:
              key CODE | pad BUTTON | added ID | motion X Y | click X Y | drop PATH | quit |
              idle (no event this once); after the last one the polls answer a quit and no
              event in turn, so that draining the queue ends
     dialogs  one answer a line for each dialog: "same" or "thread" (the callback runs on a
              thread of its own) followed by "cancel" (a list of one empty path, as zenity gives),
              "error" (no list) or the path
   Built without SDL_ConvertSurface when WITHOUT_CONVERT_SURFACE is defined. */
#include <pthread.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Fields stand in the order of SDL3's own surface, since callers read them directly. Here flags
   holds the kind of surface, which SDL_DestroySurface turns into a name, and reserved holds the
   pixel buffer to free with it, or NULL when the caller owns the pixels. */
typedef struct {
    uint32_t flags;
    uint32_t format;
    int w, h, pitch;
    void* pixels;
    int refcount;
    void* reserved;
} Surface;

typedef struct {
    float x, y, w, h;
} FRect;

typedef struct {
    int x, y, w, h;
} Rect;

typedef void (*DialogCallback)(void* userdata, const char* const* filelist, int filter);

static char folder[4096];
static bool ready;
static pthread_t first_thread;
/* Window pixels per canvas pixel, set by SDL_CreateWindow and used for event coordinates and for
   the size of the read-back. */
static int scale = 1;
/* Next line to hand out from "events"; dialogs_at does the same for "dialogs". Neither is ever
   reset, so a script runs through once per process. */
static long events_at;
static long dialogs_at;
/* Only the addresses matter: they serve as non-null handles for the window and the renderer. */
static int window_token, renderer_token;

/* Fixes the first thread and the folder on the first call and does nothing later. Whichever thread
   gets here first is the one logged as "first". Code that reads a script file needs this to have
   run before, as folder is empty until then. */
static void start(void) {
    if (ready)
        return;
    ready = true;
    first_thread = pthread_self();
    const char* value = getenv("SCRIPTED_SDL3_FOLDER");
    if (value)
        snprintf(folder, sizeof folder, "%s", value);
}

/* Gives NULL when no folder is set, so without the variable nothing is logged and the scripts
   count as absent. */
static FILE* open_in_folder(const char* name, const char* mode) {
    char path[4200];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    return folder[0] ? fopen(path, mode) : NULL;
}

static void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void record(const char* format, ...) {
    start();
    /* Opened and closed again for each call, so every finished line is in the file even if the
       process ends abruptly. */
    FILE* calls = open_in_folder("calls", "a");
    if (!calls)
        return;
    fputs(pthread_equal(pthread_self(), first_thread) ? "first " : "other ", calls);
    va_list arguments;
    va_start(arguments, format);
    vfprintf(calls, format, arguments);
    va_end(arguments);
    fputc('\n', calls);
    fclose(calls);
}

/* Line number `index` of a file, without its line feed; false past the end. */
static bool line_of(const char* name, long index, char* line, size_t size) {
    /* The file is reopened and read from the top each time; the caller keeps the position. A line
       that doesn't fit in size comes back from fgets in pieces, and each piece counts as a line. */
    FILE* file = open_in_folder(name, "r");
    if (!file)
        return false;
    bool found = false;
    for (long i = 0; fgets(line, (int)size, file); ++i) {
        if (i == index) {
            /* Also right for a last line without a line feed, where strcspn gives the length and
               the terminator is written over itself. */
            line[strcspn(line, "\n")] = 0;
            found = true;
            break;
        }
    }
    fclose(file);
    return found;
}

/* Compares whole lines, so each name needs a line of its own in "fail" without blanks around it. */
static bool fails(const char* function) {
    char line[256];
    for (long i = 0; line_of("fail", i, line, sizeof line); ++i) {
        if (strcmp(line, function) == 0)
            return true;
    }
    return false;
}

bool SDL_Init(uint32_t flags) {
    /* Logged before the answer is looked up: record also runs start, which fails needs for the
       folder, and a call that fails still shows in the log. */
    record("SDL_Init %#x", flags);
    return !fails("SDL_Init");
}

void SDL_QuitSubSystem(uint32_t flags) { record("SDL_QuitSubSystem %#x", flags); }

const char* SDL_GetError(void) { return "scripted failure"; }

uint32_t SDL_GetPrimaryDisplay(void) { return 1; }

bool SDL_GetDisplayUsableBounds(uint32_t display, Rect* rect) {
    (void)display;
    char line[256];
    /* Without a "bounds" file the display has 1920 x 1040 usable pixels. */
    if (!line_of("bounds", 0, line, sizeof line))
        snprintf(line, sizeof line, "1920 1040");
    if (strcmp(line, "fail") == 0)
        return false;
    rect->x = rect->y = 0;
    sscanf(line, "%d %d", &rect->w, &rect->h);
    return true;
}

void* SDL_CreateWindow(const char* title, int w, int h, uint64_t flags) {
    record("SDL_CreateWindow %dx%d flags=%#llx %s", w, h, (unsigned long long)flags, title);
    if (fails("SDL_CreateWindow"))
        return NULL;
    /* Whole multiples of the 320-pixel canvas: a width of 960 gives 3, and 200 gives 0, which is
       raised to 1 because the scale is later a divisor. */
    scale = w / 320 > 0 ? w / 320 : 1;
    return &window_token;
}

Surface* SDL_CreateSurfaceFrom(int w, int h, uint32_t format, void* pixels, int pitch) {
    record("SDL_CreateSurfaceFrom %dx%d format=%#x pitch=%d", w, h, format, pitch);
    Surface* surface = calloc(1, sizeof *surface);
    surface->w = w;
    surface->h = h;
    surface->format = format;
    surface->pitch = pitch;
    surface->pixels = pixels;
    /* Kind 1 is "icon" in SDL_DestroySurface. The pixels stay the caller's: reserved is left NULL,
       so destroying the surface doesn't free them. */
    surface->flags = 1;
    return surface;
}

bool SDL_SetWindowIcon(void* window, Surface* icon) {
    (void)window;
    /* Logs the bytes of the first pixel in memory order, which shows the channel order. The icon
       needs at least four bytes of pixels. */
    record("SDL_SetWindowIcon first=%02x%02x%02x%02x", ((uint8_t*)icon->pixels)[0],
           ((uint8_t*)icon->pixels)[1], ((uint8_t*)icon->pixels)[2], ((uint8_t*)icon->pixels)[3]);
    return true;
}

void* SDL_CreateRenderer(void* window, const char* name) {
    (void)window;
    record("SDL_CreateRenderer %s", name ? name : "(default)");
    return fails("SDL_CreateRenderer") ? NULL : &renderer_token;
}

bool SDL_SetRenderLogicalPresentation(void* renderer, int w, int h, uint32_t mode) {
    (void)renderer;
    record("SDL_SetRenderLogicalPresentation %dx%d mode=%u", w, h, mode);
    return true;
}

bool SDL_SetRenderDrawColor(void* r, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    (void)r, (void)red, (void)green, (void)blue, (void)alpha;
    return true;
}
bool SDL_RenderClear(void* renderer) { (void)renderer; return true; }
bool SDL_RenderFillRect(void* renderer, const FRect* rect) { (void)renderer, (void)rect; return true; }
bool SDL_RenderRect(void* renderer, const FRect* rect) { (void)renderer, (void)rect; return true; }

bool SDL_RenderDebugText(void* renderer, float x, float y, const char* text) {
    (void)renderer;
    record("text %g %g %s", x, y, text);
    return true;
}

bool SDL_RenderPresent(void* renderer) {
    (void)renderer;
    record("SDL_RenderPresent");
    return true;
}

bool SDL_SetRenderScale(void* renderer, float x, float y) {
    (void)renderer, (void)x, (void)y;
    return true;
}

/* SDL3's event record: 128 bytes, the type first, the fields at SDL3's offsets. */
bool SDL_PollEvent(uint8_t* event) {
    /* Polling writes no log line, so start must be called here directly to have the folder set. */
    start();
    char line[4200];
    if (!line_of("events", events_at, line, sizeof line)) {
        static bool quit_given;
        /* Starts out false, so the first poll past the end reports a quit, the next reports
           nothing, and so on. */
        quit_given = !quit_given;
        memset(event, 0, 128);
        *(uint32_t*)event = 0x100;
        return quit_given;
    }
    ++events_at;
    /* Clears the whole record, so fields that a branch below doesn't set are zero and not left
       from the previous event. */
    memset(event, 0, 128);
    char word[32] = "";
    sscanf(line, "%31s", word);
    /* Skips the word and one separator and keeps the rest as it is, so a path with blanks
       survives: "drop /a b" leaves "/a b". For a bare "quit" there is no separator and rest is the
       empty string. */
    const char* rest = line + strlen(word) + (line[strlen(word)] ? 1 : 0);
    if (strcmp(word, "idle") == 0)
        return false;
    if (strcmp(word, "quit") == 0) {
        *(uint32_t*)event = 0x100;
    } else if (strcmp(word, "key") == 0) {
        *(uint32_t*)event = 0x300;
        *(uint32_t*)(event + 28) = (uint32_t)strtoul(rest, NULL, 0);
        /* The key's down flag; the key code lies before it at offset 28. */
        event[36] = 1;
    } else if (strcmp(word, "pad") == 0) {
        *(uint32_t*)event = 0x651;
        *(uint32_t*)(event + 16) = 1;
        /* Base 0 accepts decimal and 0x forms. The cast keeps the low eight bits, the width of the
           button field. */
        event[20] = (uint8_t)strtoul(rest, NULL, 0);
        event[21] = 1;
    } else if (strcmp(word, "added") == 0) {
        *(uint32_t*)event = 0x653;
        *(uint32_t*)(event + 16) = (uint32_t)strtoul(rest, NULL, 0);
    } else if (strcmp(word, "motion") == 0 || strcmp(word, "click") == 0) {
        bool click = word[0] == 'c';
        *(uint32_t*)event = click ? 0x401 : 0x400;
        float x = 0, y = 0;
        sscanf(rest, "%f %f", &x, &y);
        if (click)
            event[24] = 1, event[25] = 1;
        /* Motion and click events both have x and y at offsets 28 and 32, so one copy serves both. */
        memcpy(event + 28, &x, 4);
        memcpy(event + 32, &y, 4);
    } else if (strcmp(word, "drop") == 0) {
        /* Static because the event carries just a pointer to the text, which must outlive this
           call. The next drop overwrites it, so a caller that needs the path longer must copy it. */
        static char dropped[4200];
        snprintf(dropped, sizeof dropped, "%s", rest);
        *(uint32_t*)event = 0x1000;
        const char* data = dropped;
        /* Copies the pointer itself into the event, not the characters. */
        memcpy(event + 40, &data, sizeof data);
    }
    /* A word not listed above also gets here and is handed out as an event of type 0. */
    return true;
}

/* Window pixels to the 320 x 240 canvas, as the logical presentation fills the window. */
bool SDL_ConvertEventToRenderCoordinates(void* renderer, uint8_t* event) {
    (void)renderer;
    /* Changes motion and click events in place and leaves the others alone. With a 960-pixel
       window a click at 300, 150 becomes 100, 50. Calling it twice on one event would divide
       twice. */
    uint32_t type = *(uint32_t*)event;
    if (type == 0x400 || type == 0x401) {
        float x, y;
        memcpy(&x, event + 28, 4);
        memcpy(&y, event + 32, 4);
        x /= (float)scale;
        y /= (float)scale;
        memcpy(event + 28, &x, 4);
        memcpy(event + 32, &y, 4);
    }
    return true;
}

struct Answer {
    DialogCallback callback;
    char path[4096];
    int kind; /* 0 a path, 1 a cancel, 2 an error */
};

static void* answer_dialog(void* argument) {
    struct Answer* answer = argument;
    /* A cancel is a list holding an empty string, while an error is no list at all, so the
       callback has to tell the two apart. */
    const char* list[2] = {answer->kind == 1 ? "" : answer->path, NULL};
    /* The callback gets NULL as userdata whatever the caller passed to the dialog function. */
    answer->callback(NULL, answer->kind == 2 ? NULL : list, -1);
    return NULL;
}

/* Takes one line of "dialogs" per call and has the callback run before it returns, on this thread
   or on another. Both dialog functions share the same position in the file. */
static void dialog(const char* name, DialogCallback callback, const char* location) {
    record("%s location=%s", name, location ? location : "(none)");
    char line[4200];
    /* Kind 1 stands unless a line says otherwise, so a dialog past the end of the script, or
       without one, is cancelled. */
    struct Answer answer = {callback, "", 1};
    bool threaded = false;
    if (line_of("dialogs", dialogs_at++, line, sizeof line)) {
        /* Only the exact word "thread" followed by a blank starts a thread; other lines are
           answered on the caller's thread. */
        threaded = strncmp(line, "thread ", 7) == 0;
        /* The answer is everything after the first blank: "same /games/my disc" gives the path
           "/games/my disc". */
        const char* what = strchr(line, ' ') ? strchr(line, ' ') + 1 : "";
        if (strcmp(what, "error") == 0)
            answer.kind = 2;
        else if (strcmp(what, "cancel") != 0)
            answer.kind = 0, snprintf(answer.path, sizeof answer.path, "%s", what);
    }
    if (!threaded) {
        answer_dialog(&answer);
        return;
    }
    pthread_t thread;
    pthread_create(&thread, NULL, answer_dialog, &answer);
    /* Waiting is required, because answer lives on this stack frame and the thread reads it. */
    pthread_join(thread, NULL);
}

void SDL_ShowOpenFileDialog(DialogCallback callback, void* userdata, void* window,
                            const void* filters, int nfilters, const char* location,
                            bool allow_many) {
    (void)userdata, (void)window, (void)filters, (void)nfilters, (void)allow_many;
    dialog("SDL_ShowOpenFileDialog", callback, location);
}

void SDL_ShowOpenFolderDialog(DialogCallback callback, void* userdata, void* window,
                              const char* location, bool allow_many) {
    (void)userdata, (void)window, (void)allow_many;
    dialog("SDL_ShowOpenFolderDialog", callback, location);
}

void* SDL_OpenGamepad(uint32_t id) {
    record("SDL_OpenGamepad %u", id);
    /* No handle is ever given, so opening a gamepad fails even after an "added" event; "pad"
       events are still handed out. */
    return NULL;
}

/* Logs the time and returns at once, so waits in the launcher don't slow a test. */
void SDL_Delay(uint32_t ms) { record("SDL_Delay %u", ms); }

void SDL_DestroyRenderer(void* renderer) { (void)renderer; record("SDL_DestroyRenderer"); }
void SDL_DestroyWindow(void* window) { (void)window; record("SDL_DestroyWindow"); }

/* The read-back is the window's size; the converted rows are padded past width x 3, with each
   pixel (x, y, 7) and 0xEE in the padding. */
Surface* SDL_RenderReadPixels(void* renderer, const Rect* rect) {
    (void)renderer, (void)rect;
    record("SDL_RenderReadPixels");
    Surface* surface = calloc(1, sizeof *surface);
    /* With scale 3 the read-back is 960 x 720, not the 320 x 240 of the canvas. */
    surface->w = 320 * scale;
    surface->h = 240 * scale;
    surface->format = 0x16762004;
    surface->pitch = surface->w * 4;
    surface->pixels = calloc((size_t)surface->pitch * (size_t)surface->h, 1);
    /* Marks the buffer as owned by the surface, so SDL_DestroySurface frees it. */
    surface->reserved = surface->pixels;
    surface->flags = 2;
    return surface;
}

#ifndef WITHOUT_CONVERT_SURFACE
Surface* SDL_ConvertSurface(Surface* from, uint32_t format) {
    record("SDL_ConvertSurface %#x", format);
    Surface* surface = calloc(1, sizeof *surface);
    surface->w = from->w;
    surface->h = from->h;
    surface->format = format;
    /* The five extra bytes catch a reader that takes rows as tightly packed. At a width of 960 a
       row holds 2880 bytes of pixels and the next one starts at 2885. */
    surface->pitch = from->w * 3 + 5;
    uint8_t* pixels = malloc((size_t)surface->pitch * (size_t)surface->h);
    memset(pixels, 0xEE, (size_t)surface->pitch * (size_t)surface->h);
    for (int y = 0; y < surface->h; ++y) {
        for (int x = 0; x < surface->w; ++x) {
            uint8_t* p = pixels + y * surface->pitch + x * 3;
            /* The source's pixels aren't read: each colour tells its own position, so a shifted
               row shows. The casts wrap at 256, so x = 300 is stored as 44. */
            p[0] = (uint8_t)x, p[1] = (uint8_t)y, p[2] = 7;
        }
    }
    surface->pixels = pixels;
    surface->reserved = pixels;
    surface->flags = 3;
    return surface;
}
#endif

void SDL_DestroySurface(Surface* surface) {
    if (!surface)
        return;
    static const char* const kinds[] = {"other", "icon", "read", "converted"};
    /* The mask keeps the index within the four names. Together with the lines logged at creation,
       this shows which surfaces were released. */
    record("SDL_DestroySurface %s", kinds[surface->flags & 3]);
    free(surface->reserved);
    free(surface);
}

const char* SDL_GetKeyName(uint32_t key) {
    (void)key;
    return "Scripted";
}

char* SDL_GetPrefPath(const char* org, const char* app) {
    (void)org, (void)app;
    /* Answers that there is no preference folder. */
    return NULL;
}

void SDL_free(void* memory) { free(memory); }
