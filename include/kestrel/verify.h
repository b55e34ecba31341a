/* Verifier engine (libkestrel-verify): decodes a scan reflectance profile
 * and grades it by ISO/IEC 15416, and grades a symbol over several scans.
 * It knows no reader: it takes reflectances (0..1) or 8-bit samples with
 * their calibration. Compiles as C99 and as C++; all names have C linkage.
 * Results are plain structures with fixed-size arrays that the caller owns;
 * the engine keeps nothing between calls and may be called from any number
 * of threads at once. */
#ifndef KESTREL_VERIFY_H
#define KESTREL_VERIFY_H

#include <stddef.h>
#include <stdint.h>

#if defined(KESTREL_VERIFY_BUILDING)
#define VERIFY_API __attribute__((visibility("default")))
#else
#define VERIFY_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes -------------------------------------------------------- */

#define VERIFY_OK 0
#define VERIFY_ERR_ARGUMENT (-1) /* a null pointer where a result or data is needed, or a count below 1 */
#define VERIFY_ERR_PROFILE (-2)  /* a reflectance that is not a finite number */
#define VERIFY_ERR_INTERNAL (-3) /* the engine ran out of memory */

/* ---- Symbologies --------------------------------------------------------
 * The numbers are the plug-ins' symbology codes (kestrel/plugin.h), so a
 * decoded symbol's symbology goes to a plug-in unchanged. */
typedef enum verify_symbology_t {
    VERIFY_NONE = -1,
    VERIFY_EAN_UPC = 0, /* EAN-13, UPC-A, UPC-E as 13 digits ]E0, with an add-on ]E3; EAN-8 ]E4 */
    VERIFY_CODE39 = 1,  /* ]A0, ]A1 check verified, ]A3 check verified and stripped */
    VERIFY_ITF = 2,     /* Interleaved 2 of 5, ITF-14 included: ]I0, ]I1 check verified, ]I3 stripped */
    VERIFY_CODABAR = 3, /* ]F0, start and stop characters kept in the data */
    VERIFY_CODE128 = 4, /* ]C0, ]C1 GS1-128 (FNC1 first), ]C2 FNC1 second */
    VERIFY_DATABAR = 5, /* GS1 DataBar Omnidirectional: ]e0 */
    VERIFY_MSI = 6,     /* ]M0 check digits in the data, ]M1 check digits verified and stripped */
    VERIFY_CODE93 = 7,  /* ]G0 */
    VERIFY_SYMBOLOGIES = 8
} verify_symbology_t;

/* Bit of a symbology in verify_options_t.symbologies. */
#define VERIFY_MASK(symbology) (1u << (symbology))

/* What to do with the optional check character of Code 39, Interleaved 2 of
 * 5 and MSI. */
typedef enum verify_check_t {
    VERIFY_CHECK_NONE = 0,     /* not verified; everything read is data */
    VERIFY_CHECK_TRANSMIT = 1, /* verified (a symbol without a right one fails) and kept in the data */
    VERIFY_CHECK_STRIP = 2     /* verified and taken out of the data */
} verify_check_t;

/* MSI check-digit schemes, used when check is not VERIFY_CHECK_NONE. A
 * modulo-11 check of 10 is written as the two digits "10". */
typedef enum verify_msi_check_t {
    VERIFY_MSI_MOD10 = 0,       /* modulo 10 (Luhn) */
    VERIFY_MSI_MOD10_MOD10 = 1, /* modulo 10, then modulo 10 over data and first check */
    VERIFY_MSI_MOD11 = 2,       /* modulo 11, weights 2 to 7 from the right */
    VERIFY_MSI_MOD11_MOD10 = 3, /* modulo 11 (2 to 7), then modulo 10 */
    VERIFY_MSI_MOD11_NCR = 4,   /* modulo 11, weights 2 to 9 from the right */
    VERIFY_MSI_MOD11_NCR_MOD10 = 5
} verify_msi_check_t;

#define VERIFY_WHITE_LIGHT (-1)

/* Options. All zeros (or a null pointer) are the defaults: every
 * symbology, no check character verified, the aperture chosen from the
 * X-dimension, the wavelength unknown. */
typedef struct verify_options_t {
    unsigned symbologies; /* VERIFY_MASK bits of the symbologies tried; 0 = all of them */
    int check;            /* verify_check_t */
    int msi_check;        /* verify_msi_check_t */
    /* For the symbol grade's notation grade/aperture/wavelength: */
    int aperture;         /* aperture reference number (its diameter in mils: 3, 5, 6, 10, 20...); 0 = by X */
    double mm_per_sample; /* distance between two samples on the symbol in mm (from the reader's
                           * resolution, where the host knows its unit); 0 = unknown */
    int wavelength; /* light in nm (the reader's record); VERIFY_WHITE_LIGHT "W"; 0 or 65535 unknown "?" */
} verify_options_t;

/* ---- Parameters and grades ----------------------------------------------
 * Grades run from 0.0 to 4.0 with one decimal. SC, MOD, Defects and
 * Decodability are interpolated between their thresholds; Decode, Rmin,
 * ECmin and the quiet zones are 4.0 or 0.0. Letters: A from 3.5, B from 2.5,
 * C from 1.5, D from 0.5, else F. */
typedef enum verify_parameter_t {
    VERIFY_P_DECODE = 0,       /* value 1 decoded, 0 not */
    VERIFY_P_RMIN = 1,         /* lowest reflectance; passes at or below half of Rmax */
    VERIFY_P_SC = 2,           /* symbol contrast Rmax - Rmin */
    VERIFY_P_ECMIN = 3,        /* smallest Rs - Rb of adjoining elements, quiet zones included */
    VERIFY_P_MOD = 4,          /* modulation ECmin / SC */
    VERIFY_P_DEFECTS = 5,      /* ERNmax / SC */
    VERIFY_P_DECODABILITY = 6, /* V of the symbology's reference decode; 0 when it does not decode */
    VERIFY_P_QUIET_ZONE = 7,   /* smaller of measured/required quiet zone of the two sides; 0 undecoded */
    VERIFY_PARAMETERS = 8
} verify_parameter_t;

typedef struct verify_param_t {
    double value;
    double grade; /* 0.0 to 4.0, one decimal */
    char letter;  /* 'A' to 'F' */
} verify_param_t;

/* ---- One scan ----------------------------------------------------------- */

#define VERIFY_MAX_ELEMENTS 2048 /* elements kept in a scan's result */
#define VERIFY_SYMBOL_SIZE 512   /* identifier, data and a terminating NUL */
#define VERIFY_TEXT_SIZE 160     /* failure reasons */

/* A bar or a space. Positions are in samples, sample i centred on i; an
 * edge lies where the profile crosses the midpoint between the adjoining
 * space's and bar's reflectance. Without a decoded symbol the elements are
 * the whole profile's, the outer ones reaching its ends (-0.5 and count -
 * 0.5); once a symbol is decoded they are those of the symbol and its
 * required quiet zones, the outer ones cut at that region's bounds. */
typedef struct verify_element_t {
    double start, end;
    double reflectance; /* Rs of a space (its highest), Rb of a bar (its lowest) */
    double ern;         /* element reflectance non-uniformity */
    int bar;            /* 1 bar, 0 space */
} verify_element_t;

/* Dimensional figures of a decoded symbol. Lengths are in samples and, where
 * options.mm_per_sample is known, in mm (0 otherwise). */
typedef struct verify_dimensions_t {
    double module_mm;            /* X in mm */
    double bar_deviation;        /* mean bar width less its nominal width: print gain (+) or loss (-) */
    double bar_deviation_x;      /* the same as a fraction of X */
    double bar_deviation_mm;     /* the same in mm */
    double ratio;                /* wide:narrow ratio of two-width symbologies; 0 for the others */
    double ratio_min, ratio_max; /* its allowed range; both 0 where none applies */
    int ratio_ok;                /* 1 within the range (or without one), 0 outside */
    double gap_max;              /* widest inter-character gap (Code 39, Codabar); 0 for the others */
    double gap_max_x, gap_max_mm;
    double gap_limit;               /* the widest gap allowed */
    double quiet_x[2], quiet_mm[2]; /* each quiet zone measured (0 left, 1 right, profile order) */
    int quiet_ok[2]; /* each at least its minimum as graded (1) or short (0); of a symbol, on every scan */
} verify_dimensions_t;

#define VERIFY_LIMIT_TEXT_SIZE 16

/* Where a scan's decodability and defects come from. */
typedef struct verify_diagnostics_t {
    int limit_position; /* the symbol character whose decodability is the scan's, 1 the first; 0 none */
    char limit_text[VERIFY_LIMIT_TEXT_SIZE]; /* it as data ("A", "7"), or its role ("start", "stop") */
    int limit_element;  /* index in element[] of its first element in profile order; -1 none */
    int limit_elements; /* its element count */
    int defect_element; /* index in element[] of the element of the largest ERN; -1 none */
    double defect_at;   /* the sample of that element's lowest valley (a bar: highest peak); -1 none */
} verify_diagnostics_t;

typedef struct verify_scan_t {
    double grade; /* scan grade: the lowest parameter grade */
    char letter;
    verify_param_t param[VERIFY_PARAMETERS];
    double rmax;
    double gt; /* global threshold Rmin + SC/2, which tells bars from spaces */

    int decoded;
    int symbology; /* verify_symbology_t; VERIFY_NONE when nothing decoded */
    int reversed;  /* 1 when the symbol was read from the profile's end to its start */
    /* The decoded symbol as the plug-ins take it: "]", the identifier
     * letter, the modifier and the data, NUL-terminated; data may hold NUL
     * bytes (Code 128), so symbol_length counts the bytes. */
    char symbol[VERIFY_SYMBOL_SIZE];
    int symbol_length;
    double module; /* X-dimension in samples; 0 when nothing decoded */
    /* Indices in element[] of the symbol's first and last bar (in profile
     * order), -1 when nothing decoded. The quiet zones are the spaces just
     * outside them: their extents (profile order, 0 left, 1 right) and the
     * least widths the symbology asks there, in samples. */
    int symbol_first, symbol_last;
    double quiet_start[2], quiet_end[2], quiet_required[2];
    verify_dimensions_t dimensions; /* zero when nothing decoded */
    verify_diagnostics_t diagnostics;

    int element_total; /* elements measured (see verify_element_t) */
    int element_count; /* of which the first element_count are kept here */
    verify_element_t element[VERIFY_MAX_ELEMENTS];

    char failure[VERIFY_TEXT_SIZE]; /* why it did not decode; "" when it did */
} verify_scan_t;

/* Grades a profile of reflectances (values limited to 0..1). Fills *scan
 * and returns VERIFY_OK, also for a profile without a symbol (grade 0 and a
 * failure reason); an error code for bad arguments (with *scan, when given,
 * graded 0 with the reason). */
VERIFY_API int verify_profile(const double *reflectance, size_t count, const verify_options_t *options,
                              verify_scan_t *scan);

/* The same on 8-bit samples through a calibration: sample s stands for the
 * raw reading 256*s, its reflectance is (256*s - calmin) / (calmax - calmin)
 * limited to 0..1 (as kestrel.h documents for the reader's record); with
 * calmax equal to calmin a reading at or above it is 1, below it 0. */
VERIFY_API int verify_samples(const uint8_t *samples, size_t count, unsigned calmin, unsigned calmax,
                              const verify_options_t *options, verify_scan_t *scan);

/* ---- A symbol over several scans ----------------------------------------- */

#define VERIFY_NOTATION_SIZE 32

typedef struct verify_symbol_t {
    int scans;         /* scans graded */
    int decoded_scans; /* of which decoded */
    int consistent;    /* 1 when every decoded scan gave the same symbol */
    double grade;      /* mean of the scan grades to one decimal; 0 when the scans disagree */
    char letter;
    verify_param_t mean[VERIFY_PARAMETERS]; /* each parameter's mean value and mean grade */
    int symbology;                          /* of the first decoded scan, VERIFY_NONE without one */
    char symbol[VERIFY_SYMBOL_SIZE];        /* the first decoded scan's symbol */
    int symbol_length;
    double module; /* mean X-dimension of the decoded scans, in samples */
    double x_mm;   /* the same in mm; 0 when mm_per_sample is unknown */
    /* The decoded scans' dimensional figures: means, the widest gap, and
     * ratio_ok of the mean ratio. */
    verify_dimensions_t dimensions;
    /* The scan (index) whose decodability and whose defects are the lowest
     * and highest, with their diagnostics; -1 when no scan decoded. */
    int limit_scan, defect_scan;
    verify_diagnostics_t diagnostics;
    int aperture;             /* the aperture given in the options; 0 when none was given */
    int aperture_recommended; /* the aperture the X-dimension calls for (06 for EAN/UPC or X unknown) */
    /* grade/aperture/wavelength, e.g. "2.8/06/660"; "2.8/no aperture/660"
     * when none was given, as the engine applies none of its own */
    char notation[VERIFY_NOTATION_SIZE];
    char failure[VERIFY_TEXT_SIZE]; /* why the symbol fails as a whole; "" otherwise */
} verify_symbol_t;

/* The overall symbol grade of `count` graded scans of one symbol: the mean
 * of their scan grades with its letter, each parameter's mean, and the
 * notation. Scans that decode to different data fail the symbol (grade 0).
 * VERIFY_OK, or VERIFY_ERR_ARGUMENT for a null pointer or a count below 1
 * (with *symbol, when given, graded 0 with the reason). */
VERIFY_API int verify_symbol(const verify_scan_t *scans, int count, const verify_options_t *options,
                             verify_symbol_t *symbol);

/* ---- Images ------------------------------------------------------------
 * The measurement on an image: every linear symbol in it is found at any
 * rotation, crossed by scan lines across its inspection band (10% to 90% of
 * the height its bars share), each line sampled through a synthetic
 * circular aperture, its grey turned into reflectance, and graded as a scan;
 * the symbol is graded over its lines. The engine never opens a file: the
 * caller hands it a view of pixels it owns. */

typedef enum verify_pixel_format_t {
    VERIFY_PIXEL_GREY8 = 0, /* one unsigned byte per pixel */
    VERIFY_PIXEL_GREY16 = 1 /* one unsigned 16-bit value per pixel, in the machine's byte order */
} verify_pixel_format_t;

/* A view of pixels the caller owns. The pixel at column x, row y (from the
 * top left) starts pixel_stride * x + row_stride * y bytes after `pixels`;
 * a channel of colour pixels is a view of its own (pixels pointing at the
 * first pixel's red byte, pixel_stride 3 for RGB). */
typedef struct verify_image_t {
    const void *pixels;
    int width, height;
    ptrdiff_t row_stride; /* bytes from a pixel to the one below it (negative for bottom-up rows); 0 =
                           * width * pixel_stride */
    int pixel_stride;     /* bytes from a pixel to the one on its right; 0 = the format's size */
    int format;           /* verify_pixel_format_t */
    double dpi;           /* pixels per inch on the symbol; 0 = unknown */
} verify_image_t;

#define VERIFY_IMAGE_MAX_PIXELS (64L << 20) /* largest image taken: 64 megapixels */

/* How grey levels encode light: grey / maximum = light ^ gamma. */
typedef enum verify_transfer_t {
    VERIFY_TRANSFER_LINEAR = 0, /* grey in proportion to light (gamma 1) */
    VERIFY_TRANSFER_GAMMA = 1,  /* the stated exponent, as a PNG file's gAMA chunk (0.45455 for 1/2.2) */
    VERIFY_TRANSFER_SRGB = 2    /* the sRGB curve */
} verify_transfer_t;

/* A calibration from an image of a reference card: the linear light (0..1,
 * the grey with its transfer curve undone) of its dark and its light patch
 * and the reflectances the card states for them. Reflectance is then
 * reflectance[0] + (light - light[0]) * (reflectance[1] - reflectance[0]) /
 * (light[1] - light[0]). */
typedef struct verify_calibration_t {
    double light[2];
    double reflectance[2];
} verify_calibration_t;

/* Options of the image measurement. All zeros are the defaults: every
 * symbology, 10 lines, linear grey, uncalibrated. */
typedef struct verify_image_options_t {
    /* The grading options of every line and symbol: symbologies, checks,
     * the aperture reference number (0: chosen by X) and the wavelength.
     * mm_per_sample is set from the image's resolution and not read. */
    verify_options_t grade;
    int scan_lines; /* lines per symbol, 1 to VERIFY_IMAGE_MAX_LINES; 0 = 10 */
    int transfer;   /* verify_transfer_t */
    double gamma;   /* the exponent of VERIFY_TRANSFER_GAMMA (0 < gamma <= 10) */
    int calibrated; /* 1: reflectance through `calibration`; 0: the linear light itself, uncalibrated */
    verify_calibration_t calibration;
} verify_image_options_t;

#define VERIFY_IMAGE_MAX_SYMBOLS 16 /* symbols graded in one image */
#define VERIFY_IMAGE_MAX_LINES 32   /* scan lines per symbol */
/* The widest aperture disc in pixels (a 99 mil aperture at 41,000 dpi): a
 * wider one that a resolution calls for is applied at this width. */
#define VERIFY_IMAGE_MAX_APERTURE 4096

/* A point in pixels; the centre of the top-left pixel is (0, 0), x to the
 * right, y downwards. */
typedef struct verify_point_t {
    double x, y;
} verify_point_t;

/* One scan line across a symbol, and its grade. */
typedef struct verify_line_t {
    verify_point_t start, end; /* the line sampled, from its first to its last sample */
    int samples;               /* profile samples along it */
    double height;             /* its place in the bars' height: 0 at one end of the bars, 1 at the other */
    double grade;              /* the scan grade */
    char letter;
    int decoded;
    verify_param_t param[VERIFY_PARAMETERS];
    char failure[VERIFY_TEXT_SIZE]; /* why it did not decode; "" when it did */
} verify_line_t;

/* One symbol found in an image. */
typedef struct verify_image_symbol_t {
    /* The symbol grade over its lines; its notation grade/aperture/light as
     * applied ("3.5/06/660"; "3.5/0.8X/660" when the image had no
     * resolution, so the aperture followed the X-dimension). */
    verify_symbol_t grade;
    verify_point_t corner[4]; /* the bars' outline: the first bar's two ends, then the last bar's */
    double angle;             /* direction of the scan lines in degrees, 0 = +x, 90 = +y (down) */
    double module;      /* X-dimension in pixels (when nothing decoded, estimated from the narrow elements) */
    double bar_height;  /* the height the bars share, in pixels */
    double aperture;    /* diameter of the aperture applied, in pixels */
    double sample_step; /* pixels between two samples of a line */
    int line_count;
    verify_line_t line[VERIFY_IMAGE_MAX_LINES];
} verify_image_symbol_t;

typedef struct verify_image_result_t {
    int symbol_count;            /* symbols graded; 0 when none was found (see note) */
    int calibrated;              /* 0: reflectance is the linear light of the grey, not calibrated */
    int physical;                /* 1: the resolution was known and the aperture has its physical size */
    char note[VERIFY_TEXT_SIZE]; /* "no symbol found", what was left out, or why the image was refused */
    verify_image_symbol_t symbol[VERIFY_IMAGE_MAX_SYMBOLS];
} verify_image_result_t;

/* Finds and grades every linear symbol of an image. VERIFY_OK, also when
 * no symbol was found (symbol_count 0, the reason in note); an error code
 * for a null pointer, a view that does not describe pixels (sizes, strides,
 * format, more than VERIFY_IMAGE_MAX_PIXELS) or bad options, with note
 * saying why. The result is about 230 KB: allocate it. */
VERIFY_API int verify_image(const verify_image_t *image, const verify_image_options_t *options,
                            verify_image_result_t *result);

/* Receives one scan line's reflectance profile from verify_image_profiles:
 * the symbol's and the line's index in the result, and its `count` samples
 * (the line's `samples`), valid during the call only. */
typedef void (*verify_image_profile_fn)(void *context, int symbol, int line, const double *reflectance,
                                        size_t count);

/* As verify_image, and each scan line's profile of the result, exactly as
 * it was graded, handed to `each` (when not null) with `context`: symbol by
 * symbol, line by line, once the result is filled. The profile is the one
 * verify_image_line samples along the line; a caller that wants a line's
 * whole scan result (its elements, quiet zones) grades it with
 * verify_profile, without sampling the image again. */
VERIFY_API int verify_image_profiles(const verify_image_t *image, const verify_image_options_t *options,
                                     verify_image_result_t *result, verify_image_profile_fn each,
                                     void *context);

/* The reflectance profile along a line of an image, as verify_image takes
 * it: `count` samples equally spaced from start to end, each the mean over
 * a disc of `aperture` pixels across (below 1 pixel: the image interpolated
 * at the point), through the options' transfer curve and calibration. For
 * plotting a line of a result, or grading a line of one's own.
 * VERIFY_ERR_ARGUMENT for a bad image or options, a count below 2, ends
 * that are not finite, or an aperture below 0 or wider than
 * VERIFY_IMAGE_MAX_APERTURE. */
VERIFY_API int verify_image_line(const verify_image_t *image, const verify_image_options_t *options,
                                 verify_point_t start, verify_point_t end, double aperture,
                                 double *reflectance, size_t count);

/* A calibration from an image of a reference card holding a dark and a
 * light patch (the options give its transfer curve): the linear light of
 * each patch, with the reflectances the card states for them. VERIFY_OK;
 * VERIFY_ERR_ARGUMENT for bad arguments or a card without two distinct
 * patches (their light less than 0.05 apart). */
VERIFY_API int verify_image_calibrate(const verify_image_t *card, const verify_image_options_t *options,
                                      double dark_reflectance, double light_reflectance,
                                      verify_calibration_t *calibration);

/* ---- Names ----------------------------------------------------------------- */

/* "Code 39", "EAN/UPC"...; "none" for VERIFY_NONE and unknown numbers. */
VERIFY_API const char *verify_symbology_name(int symbology);
/* "Decode", "Rmin", "Symbol contrast"...; "" for unknown numbers. */
VERIFY_API const char *verify_parameter_name(int parameter);
/* The letter of a grade (0.0 to 4.0). */
VERIFY_API char verify_grade_letter(double grade);
/* The engine's version, e.g. "2.0.0". */
VERIFY_API const char *verify_version(void);

#ifdef __cplusplus
}
#endif

#endif
