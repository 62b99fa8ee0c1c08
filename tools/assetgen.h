// The asset generator: every picture, sound, tune and the fonts are made
// here from code, written as ordinary files into a work folder, and then
// packed by the game library's own tools.
#ifndef ASSETGEN_H
#define ASSETGEN_H

#include <allegro.h>

#include <string>
#include <vector>

// ---------------------------------------------------------------- canvas
// A floating-point RGBA picture. Pictures are composed here with soft
// (antialiased) edges and only at the end turned into a game-library bitmap,
// where every pixel is either opaque or the mask colour.

struct rgb {
    float r, g, b;
};

rgb mix(rgb a, rgb b, float t);  // a at t = 0, b at t = 1
rgb scale(rgb c, float k);       // brighter or darker, clamped later
rgb hex(unsigned value);         // 0xRRGGBB

// A coverage map: how much of each pixel a shape covers, 0-1.
struct coverage {
    int w = 0, h = 0;
    std::vector<float> a;

    coverage() = default;
    coverage(int width, int height) : w(width), h(height), a(static_cast<size_t>(width) * height, 0.0f) {}
    float at(int x, int y) const
    {
        return x < 0 || y < 0 || x >= w || y >= h ? 0.0f : a[static_cast<size_t>(y) * w + x];
    }
    float &ref(int x, int y) { return a[static_cast<size_t>(y) * w + x]; }
};

coverage grow(const coverage &c, float radius);  // thicker by radius px (outlines)
coverage shift(const coverage &c, int dx, int dy);
coverage place(const coverage &c, int w, int h, int x, int y);  // c on a w x h map at (x, y)
coverage unite(const coverage &a, const coverage &b);
coverage cut(const coverage &a, const coverage &b);  // a without b

// Shapes drawn with the game library's primitives at four times the size
// and averaged down, so that their edges come out smooth.
using shapedraw = void (*)(BITMAP *big, int s, const void *arg);
coverage shape(int w, int h, shapedraw draw, const void *arg);
coverage roundrect(int w, int h, int x0, int y0, int x1, int y1, int radius);
coverage star(int w, int h, float cx, float cy, float outer, float inner);
coverage disc(int w, int h, float cx, float cy, float radius);
coverage polyshape(int w, int h, const std::vector<float> &xy);  // corners x0, y0, x1, y1, ...

struct canvas {
    int w, h;
    std::vector<rgb> c;
    std::vector<float> a;  // opacity

    canvas(int width, int height);
    // Paints colour(x, y) through coverage c placed at (x0, y0).
    template <class F> void paint(const coverage &m, int x0, int y0, F colour, float opacity = 1.0f)
    {
        for (int y = 0; y < m.h; y++)
            for (int x = 0; x < m.w; x++) {
                float k = m.at(x, y) * opacity;
                int px = x0 + x, py = y0 + y;
                if (k <= 0 || px < 0 || py < 0 || px >= w || py >= h)
                    continue;
                size_t i = static_cast<size_t>(py) * w + px;
                // "over" with straight (not premultiplied) colour
                float na = a[i] + (1 - a[i]) * k;
                rgb top = colour(px, py);
                float keep = a[i] * (1 - k);
                c[i] = {(c[i].r * keep + top.r * k) / na, (c[i].g * keep + top.g * k) / na,
                        (c[i].b * keep + top.b * k) / na};
                a[i] = na;
            }
    }
    void fill(const coverage &m, int x0, int y0, rgb colour, float opacity = 1.0f)
    {
        paint(
            m, x0, y0, [colour](int, int) { return colour; }, opacity);
    }
    // Opaque parts become colours blended over black (the pictures stand on
    // dark backgrounds); the rest becomes the mask colour.
    BITMAP *to_bitmap() const;
};

// A vertical gradient through colours spread evenly from y0 to y1.
struct gradient {
    std::vector<rgb> stops;
    float y0, y1;
    rgb operator()(int, int y) const;
};

// ---------------------------------------------------------------- text
enum class face { sans, bold };

struct textstyle {
    face typeface = face::bold;
    int height = 20;   // pixel size (em) vertically
    int width = 0;     // pixel size horizontally, 0: same as height
    int tracking = 0;  // extra px between letters
};

// The text rendered antialiased, cropped to its ink.
coverage text(const std::string &s, const textstyle &style);
// Text centred on a w x h map.
coverage centred_text(const std::string &s, const textstyle &style, int w, int h, int dx = 0, int dy = 0);

// A monochrome bitmap font of the printable ASCII characters, laid out in
// the game library's grid format (ink 1 on 0, cells framed in 255). No
// letter steps further than maxadvance.
BITMAP *font_grid(face typeface, int pixelsize, int cellheight, int baseline, int maxadvance, PALETTE pal);
void set_font_files(const std::string &sans, const std::string &bold);

// The T piece's tile colour (box_o): the tiles and the icon share it.
constexpr unsigned tpiececolour = 0xf2841c;

// ---------------------------------------------------------------- makers
// Each writes its files into the work folder under the names that the
// packing step expects.
void make_pictures(const std::string &dir);  // every bitmap of data.dat
void make_digits(const std::string &dir);    // d0.bmp ... d9.bmp for font.dat
void make_textfont(const std::string &dir);  // myfont.pcx
void make_sounds(const std::string &dir);    // the four WAV files
void make_tunes(const std::string &dir);     // the ten MIDI files
void make_icons(const std::string &dir);     // icon<N>.png and the window icon kubiral_icon.xpm

void save_picture(const std::string &path, BITMAP *bmp);  // 24-bit BMP, fails loudly

[[noreturn]] void fail(const std::string &what);

#endif
