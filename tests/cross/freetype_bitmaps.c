/* FreeType's glyph bitmaps, rasterised as the program's Linux font back end
 * rasterises them (src/picture/fontconfig_freetype.cpp), with FreeType alone:
 * each glyph loaded in font units (FT_LOAD_NO_SCALE, so without hinting),
 * scaled by one 16.16 matrix with FT_Outline_Transform, moved up by the
 * square's height less the em, and drawn into a cleared square of 8-bit
 * coverage with FT_Outline_Get_Bitmap.
 *
 *   freetype_bitmaps FONT_FILE SIZE [PIXELS_PER_EM]
 *
 * SIZE is a text size as the program gives it (its line box height): the
 * square is SIZE pixels a side and the em SIZE / 1.24 pixels, in single
 * precision, unless PIXELS_PER_EM is given. The program draws the verdict at
 * size 30 in the regular face and the labels at size 40 in the bold one.
 *
 * Prints a line per printable ASCII character: its code, its glyph, the
 * control points of its quadratic arcs, the cells with coverage, the sum of
 * the levels, an FNV-1a hash of the cells and the cells themselves in
 * hexadecimal, row by row from the top. The output depends on nothing but
 * FreeType and the font file, so two builds that print different lines
 * rasterise differently (tests/cross/freetype_bitmaps_compare runs it
 * natively and on s390x). */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BITMAP_H

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

static int fail(const char *what, FT_Error error) {
  fprintf(stderr, "freetype_bitmaps: %s: FreeType error 0x%02X\n", what, (unsigned)error);
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) {
    fputs("usage: freetype_bitmaps FONT_FILE SIZE [PIXELS_PER_EM]\n", stderr);
    return 2;
  }
  const double size = strtod(argv[2], NULL);
  const int n = (int)size;
  const float em = argc == 4 ? strtof(argv[3], NULL) : (float)(size / 1.24);
  if (n <= 0 || n > 1000 || !(em > 0.0f)) {
    fputs("freetype_bitmaps: the size must be from 1 to 1000 pixels, the em above 0\n", stderr);
    return 2;
  }

  FT_Library library;
  FT_Face face;
  FT_Error error = FT_Init_FreeType(&library);
  if (error != 0) return fail("initialising", error);
  error = FT_New_Face(library, argv[1], 0, &face);
  if (error != 0) return fail(argv[1], error);
  FT_Int major, minor, patch;
  FT_Library_Version(library, &major, &minor, &patch);
  printf("FreeType %d.%d.%d, %s, size %d, %.9g pixels per em\n", major, minor, patch,
         face->family_name, n, (double)em);

  /* Font units to 26.6 pixels, then the origin up from the square's bottom
   * edge to (0, em) from its top: the program's two steps. */
  const double scale = (double)em * 64.0 / (double)face->units_per_EM;
  const FT_Fixed fixed = (FT_Fixed)lround(scale * 65536.0);
  const FT_Matrix matrix = {fixed, 0, 0, fixed};
  const FT_Pos shift = (FT_Pos)lround(((double)n - (double)em) * 64.0);
  unsigned char *cells = malloc((size_t)n * (size_t)n);
  if (cells == NULL) return 1;

  for (FT_ULong code = 0x20; code <= 0x7E; ++code) {
    const FT_UInt glyph = FT_Get_Char_Index(face, code);
    error = FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP);
    if (error != 0) return fail("loading a glyph", error);
    unsigned arc_points = 0;
    for (short p = 0; p < face->glyph->outline.n_points; ++p) {
      arc_points += FT_CURVE_TAG(face->glyph->outline.tags[p]) == FT_CURVE_TAG_CONIC;
    }
    FT_Outline_Transform(&face->glyph->outline, &matrix);
    FT_Outline_Translate(&face->glyph->outline, 0, shift);

    FT_Bitmap bitmap;
    FT_Bitmap_Init(&bitmap);
    bitmap.rows = (unsigned)n;
    bitmap.width = (unsigned)n;
    bitmap.pitch = n;
    bitmap.buffer = cells;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    bitmap.num_grays = 256;
    for (size_t i = 0; i < (size_t)n * (size_t)n; ++i) cells[i] = 0;
    error = FT_Outline_Get_Bitmap(library, &face->glyph->outline, &bitmap);
    if (error != 0) return fail("rasterising a glyph", error);

    unsigned inked = 0;
    unsigned long sum = 0;
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < (size_t)n * (size_t)n; ++i) {
      inked += cells[i] != 0;
      sum += cells[i];
      hash = (hash ^ cells[i]) * 16777619u;
    }
    printf("U+%04lX '%c' glyph %u: %u arc points, %u cells, levels %lu, FNV-1a %08X ",
           (unsigned long)code, (int)code, glyph, arc_points, inked, sum, (unsigned)hash);
    for (size_t i = 0; i < (size_t)n * (size_t)n; ++i) printf("%02X", cells[i]);
    putchar('\n');
  }
  free(cells);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return 0;
}
