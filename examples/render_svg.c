/*
 * render_svg.c - an Enhanced Metafile to SVG with libemfhost, in C.
 *
 *   render_svg picture.emf picture.svg
 *
 * Build: cc render_svg.c $(pkg-config --cflags --libs emfhost) -o render_svg
 * A damaged file still gives the picture drawn before the damage, and an
 * error line naming the record (exit status 4).
 */
#include <stdio.h>

#include <emfhost/emfhost.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s IN.emf OUT.svg\n", argv[0]);
        return 1;
    }
    emfhost_doc *doc;
    emfhost_error err;
    if (emfhost_open_file(argv[1], &doc, &err) == EMFHOST_OK) {
        emfhost_render_file(doc, EMFHOST_SVG, NULL, argv[2], &err);
        emfhost_close(doc);
    }
    if (err.status != EMFHOST_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], err.message);
        return err.status == EMFHOST_ERR_ABORTED ? 4 : 2;
    }
    return 0;
}
