/* Starts a program and reports how long until its page is first painted, watched from outside
 * through the X server: the moment one pixel inside the web view turns the page's dark
 * background colour. Same method for the shell and for MiniBrowser.
 *
 *   shell-first-paint <x> <y> <timeout ms> -- program [args...]
 * prints "<pid> <milliseconds>" (milliseconds -1 on time-out) and leaves the program running. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    if (argc < 6 || strcmp(argv[4], "--") != 0) {
        fprintf(stderr, "usage: shell-first-paint <x> <y> <timeout ms> -- program [args...]\n");
        return 2;
    }
    const int x = atoi(argv[1]), y = atoi(argv[2]);
    const double limit = atof(argv[3]);
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "no display\n");
        return 2;
    }
    Window root = DefaultRootWindow(d);
    const double start = now_ms();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[5], argv + 5);
        _exit(127);
    }
    double painted = -1;
    while (now_ms() - start < limit) {
        XImage* img = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (img) {
            const unsigned long p = XGetPixel(img, 0, 0);
            XDestroyImage(img);
            const unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            /* Black: nothing mapped yet. Light: the toolkit's or web view's empty background. */
            if ((r | g | b) != 0 && r < 48 && g < 48 && b < 48) {
                painted = now_ms() - start;
                break;
            }
        }
        usleep(2000);
    }
    printf("%d %.0f\n", (int)pid, painted);
    return 0;
}
