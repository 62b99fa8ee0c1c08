// The game's icon: a T piece of four bevelled blocks in its tile colour, on
// a transparent square. Drawn anew at every size, with pixel-exact rims, so
// that it stays a crisp T at 16 px; written as PNG for the desktop and as an
// XPM that the game hands to the library for its window.
#include "assetgen.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

const int pngsizes[] = {16, 32, 48, 64, 128, 256};
constexpr int windowiconsize = 48;
constexpr const char *xpmname = "kubiral_icon";

// The T as its four cells, (column, row) in a 3 x 2 box.
const int tcells[4][2] = {{0, 0}, {1, 0}, {2, 0}, {1, 1}};

const rgb white = hex(0xffffff);

// One block like the game's tiles: a dark edge, a light rim top and left, a
// dark rim bottom and right, a face that darkens downward, and a gloss where
// there is room for one. Rims are whole pixels, so they are set directly.
void block(canvas &c, int x0, int y0, int size, rgb face)
{
    constexpr int rimfrom = 8;  // below this a rim would leave no face
    const int edge = std::max(1, size / 16);
    const int rim = size < rimfrom ? 0 : std::max(1, size / 8);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            int fromleft = x - edge, fromtop = y - edge;
            int fromright = size - 1 - edge - x, frombottom = size - 1 - edge - y;
            bool top = fromtop < rim && fromtop <= fromright, left = fromleft < rim && fromleft <= frombottom;
            bool bottom = frombottom < rim, right = fromright < rim;
            rgb colour;
            if (std::min({fromleft, fromtop, fromright, frombottom}) < 0)
                colour = scale(face, 0.35f);
            else if (top || left)
                colour = mix(face, white, top && left ? 0.6f : 0.45f);
            else if (bottom || right)
                colour = scale(face, bottom && right ? 0.45f : 0.58f);
            else {
                float t = static_cast<float>(fromtop - rim) / std::max(1, size - 2 * (edge + rim));
                colour = mix(mix(face, white, 0.12f), scale(face, 0.82f), t);
            }
            size_t i = static_cast<size_t>(y0 + y) * c.w + x0 + x;
            c.c[i] = colour;
            c.a[i] = 1.0f;
        }
    constexpr int glossfrom = 12;  // below this a gloss is only a smudge
    if (size >= glossfrom)
        c.fill(disc(c.w, c.h, x0 + size * 0.34f, y0 + size * 0.31f, size * 0.14f), 0, 0, white, 0.35f);
}

canvas t_piece(int size)
{
    canvas c(size, size);
    const int margin = size / 32;
    const int cell = (size - 2 * margin) / 3;
    const int left = (size - 3 * cell) / 2, top = (size - 2 * cell) / 2;
    for (const auto &tc : tcells)
        block(c, left + tc[0] * cell, top + tc[1] * cell, cell, hex(tpiececolour));
    return c;
}

struct rgba8 {
    unsigned char r, g, b, a;
};

int byte(float v) { return static_cast<int>(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255)); }

rgba8 pixel(const canvas &c, int x, int y)
{
    size_t i = static_cast<size_t>(y) * c.w + x;
    return {static_cast<unsigned char>(byte(c.c[i].r)), static_cast<unsigned char>(byte(c.c[i].g)),
            static_cast<unsigned char>(byte(c.c[i].b)), static_cast<unsigned char>(byte(c.a[i]))};
}

void write_png(const std::string &path, const canvas &c)
{
    std::vector<rgba8> pixels;
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++)
            pixels.push_back(pixel(c, x, y));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = c.w;
    image.height = c.h;
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr))
        fail("cannot write " + path + ": " + image.message);
}

// XPM keeps one bit of transparency: a pixel is either drawn or not.
bool opaque(const rgba8 &p) { return p.a >= 128; }

unsigned rgbvalue(const rgba8 &p) { return (p.r << 16) | (p.g << 8) | p.b; }

// Two characters a pixel from this alphabet: room for 4096 colours, far
// more than one icon holds. No quote or backslash, so no escaping.
const char keychars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+#";
constexpr int keybase = sizeof keychars - 1;
constexpr const char *nonekey = "  ";

std::string key(int index) { return {keychars[index / keybase], keychars[index % keybase]}; }

// Written as C++ that the game includes: a constant array of constant
// strings, which XPM readers take as well as the classic char *[].
void write_xpm(const std::string &path, const canvas &c)
{
    std::map<unsigned, int> palette;
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            rgba8 p = pixel(c, x, y);
            if (opaque(p))
                palette.emplace(rgbvalue(p), 0);
        }
    if (palette.size() > static_cast<size_t>(keybase * keybase))
        fail("too many colours for the window icon");
    int next = 0;
    for (auto &entry : palette)
        entry.second = next++;

    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        fail("cannot write " + path);
    std::fprintf(f, "/* XPM */\nstatic const char *const %s[] = {\n", xpmname);
    std::fprintf(f, "\"%d %d %zu 2\",\n", c.w, c.h, palette.size() + 1);
    std::fprintf(f, "\"%s c None\",\n", nonekey);
    for (const auto &entry : palette)
        std::fprintf(f, "\"%s c #%06X\",\n", key(entry.second).c_str(), entry.first);
    for (int y = 0; y < c.h; y++) {
        std::string row;
        for (int x = 0; x < c.w; x++) {
            rgba8 p = pixel(c, x, y);
            row += opaque(p) ? key(palette[rgbvalue(p)]) : nonekey;
        }
        std::fprintf(f, "\"%s\"%s\n", row.c_str(), y + 1 < c.h ? "," : "");
    }
    std::fprintf(f, "};\n");
    if (std::fclose(f) != 0)
        fail("cannot write " + path);
}

}  // namespace

void make_icons(const std::string &dir)
{
    for (int size : pngsizes)
        write_png(dir + "/icon" + std::to_string(size) + ".png", t_piece(size));
    write_xpm(dir + "/" + xpmname + ".xpm", t_piece(windowiconsize));
}
