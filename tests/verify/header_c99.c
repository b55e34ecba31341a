/* The engine's header in a strict C99 translation unit: it compiles, and a
 * C program can call the engine through it. */
#include <stdio.h>
#include <stdlib.h>

#include "kestrel/verify.h"

int main(void) {
    static const double flat[4] = {0.5, 0.5, 0.5, 0.5};
    verify_options_t options = {0};
    verify_scan_t *scan = malloc(sizeof *scan);
    int failures = 0;
    if (!scan)
        return 2;
    options.symbologies = VERIFY_MASK(VERIFY_CODE39) | VERIFY_MASK(VERIFY_MSI);
    if (verify_profile(flat, 4, &options, scan) != VERIFY_OK || scan->decoded || scan->grade != 0.0) {
        printf("a flat profile: %s\n", scan->failure);
        failures++;
    }
    {
        /* An image: a blank view of 8 x 4 pixels holds no symbol. */
        static const uint8_t pixels[32] = {0};
        verify_image_t image = {pixels, 8, 4, 0, 0, VERIFY_PIXEL_GREY8, 300.0};
        verify_image_options_t image_options = {0};
        verify_image_result_t *result = malloc(sizeof *result);
        image_options.scan_lines = 10;
        if (!result || verify_image(&image, &image_options, result) != VERIFY_OK ||
            result->symbol_count != 0 || result->note[0] == 0) {
            printf("a blank image\n");
            failures++;
        }
        free(result);
    }
    if (verify_grade_letter(3.5) != 'A' || verify_symbology_name(VERIFY_MSI)[0] != 'M') {
        printf("names\n");
        failures++;
    }
    free(scan);
    return failures != 0;
}
