// Soft-edged composition for the pictures, and the shapes they are built of.
#include "assetgen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Builds soft-edged shapes as coverage maps and combines them for the pictures, then turns a
// finished canvas into a masked game-library bitmap. Each shape maker packs its parameters into a
// small struct and passes a draw callback to shape. shape has the callback draw the shape on an
// 8-bit bitmap supersample times larger and averages the subpixels down. unite, cut, grow and
// place combine or move coverage maps. Colours stay straight floats until to_bitmap multiplies
// them by opacity and rounds them.
constexpr int supersample = 4;

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

}  // namespace

// Ends the process with a failure status, so the checked calls in this file never hand a null
// bitmap back to their callers.
[[noreturn]] void fail(const std::string &what)
{
    fprintf(stderr, "asset build: %s\n", what.c_str());
    exit(EXIT_FAILURE);
}

rgb mix(rgb a, rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
rgb scale(rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }
rgb hex(unsigned v) { return {((v >> 16) & 255) / 255.0f, ((v >> 8) & 255) / 255.0f, (v & 255) / 255.0f}; }

// Each output pixel takes the strongest neighbour coverage within ceil(radius), weighted by a
// round pen whose rim falls off over one pixel. With radius 1.5, a neighbour at distance 1 counts
// fully, one at about 1.41 counts 0.59 and one at 2 counts 0. Cost grows with w * h * (2r + 1)^2.
coverage grow(const coverage &c, float radius)
{
    int r = static_cast<int>(std::ceil(radius));
    coverage out(c.w, c.h);
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            float best = 0;
            for (int dy = -r; dy <= r; dy++)
                for (int dx = -r; dx <= r; dx++) {
                    float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
                    float reach = clamp01(radius + 0.5f - d);  // soft rim of the round pen
                    best = std::max(best, c.at(x + dx, y + dy) * reach);
                }
            out.ref(x, y) = best;
        }
    return out;
}

coverage shift(const coverage &c, int dx, int dy) { return place(c, c.w, c.h, dx, dy); }

// Output pixels that c does not reach stay 0, and parts of c that land outside the w x h map are
// dropped. For shift this means that content moved past an edge is lost.
coverage place(const coverage &c, int w, int h, int x0, int y0)
{
    coverage out(w, h);
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            int px = x0 + x, py = y0 + y;
            if (px >= 0 && py >= 0 && px < w && py < h)
                out.ref(px, py) = c.at(x, y);
        }
    return out;
}

// The result has a's size, and b is read through at(), so b is 0 outside its own bounds and
// ignored beyond a's; cut below follows the same rule.
coverage unite(const coverage &a, const coverage &b)
{
    coverage out(a.w, a.h);
    for (int y = 0; y < a.h; y++)
        for (int x = 0; x < a.w; x++)
            out.ref(x, y) = std::max(a.at(x, y), b.at(x, y));
    return out;
}

coverage cut(const coverage &a, const coverage &b)
{
    coverage out(a.w, a.h);
    for (int y = 0; y < a.h; y++)
        for (int x = 0; x < a.w; x++)
            out.ref(x, y) = a.at(x, y) * (1 - b.at(x, y));
    return out;
}

// Coverage is the share of the 16 subpixels that the callback set nonzero, so values step in
// sixteenths.
coverage shape(int w, int h, shapedraw draw, const void *arg)
{
    BITMAP *big = create_bitmap_ex(8, w * supersample, h * supersample);
    if (!big)
        fail("out of memory for a shape");
    clear_to_color(big, 0);
    draw(big, supersample, arg);
    coverage out(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int n = 0;
            for (int sy = 0; sy < supersample; sy++)
                for (int sx = 0; sx < supersample; sx++)
                    n += getpixel(big, x * supersample + sx, y * supersample + sy) != 0;
            out.ref(x, y) = static_cast<float>(n) / (supersample * supersample);
        }
    destroy_bitmap(big);
    return out;
}

namespace {

struct rectspec {
    int x0, y0, x1, y1, radius;
};

void draw_roundrect(BITMAP *b, int s, const void *arg)
{
    const rectspec &r = *static_cast<const rectspec *>(arg);
    // x1 and y1 are inclusive pixels, so the big rectangle ends on their last subpixel: with s = 4
    // and x1 = 9 it runs to 39.
    int x0 = r.x0 * s, y0 = r.y0 * s, x1 = (r.x1 + 1) * s - 1, y1 = (r.y1 + 1) * s - 1, q = r.radius * s;
    if (q <= 0) {
        rectfill(b, x0, y0, x1, y1, 255);
        return;
    }
    rectfill(b, x0 + q, y0, x1 - q, y1, 255);
    rectfill(b, x0, y0 + q, x1, y1 - q, 255);
    circlefill(b, x0 + q, y0 + q, q, 255);
    circlefill(b, x1 - q, y0 + q, q, 255);
    circlefill(b, x0 + q, y1 - q, q, 255);
    circlefill(b, x1 - q, y1 - q, q, 255);
}

struct starspec {
    float cx, cy, outer, inner;
};

void draw_star(BITMAP *b, int s, const void *arg)
{
    const starspec &st = *static_cast<const starspec *>(arg);
    int points[20];
    for (int i = 0; i < 10; i++) {
        float radius = (i % 2 ? st.inner : st.outer) * s;
        // The ten corners alternate between outer and inner radius every 36 degrees, starting
        // straight up at -pi/2 because y grows downward.
        float angle = -M_PI / 2 + i * M_PI / 5;
        points[2 * i] = static_cast<int>(std::lround(st.cx * s + radius * std::cos(angle)));
        points[2 * i + 1] = static_cast<int>(std::lround(st.cy * s + radius * std::sin(angle)));
    }
    polygon(b, 10, points, 255);
}

void draw_polygon(BITMAP *b, int s, const void *arg)
{
    const std::vector<float> &xy = *static_cast<const std::vector<float> *>(arg);
    std::vector<int> points;
    for (float v : xy)
        points.push_back(static_cast<int>(std::lround(v * s)));
    polygon(b, static_cast<int>(points.size() / 2), points.data(), 255);
}

struct discspec {
    float cx, cy, radius;
};

void draw_disc(BITMAP *b, int s, const void *arg)
{
    const discspec &d = *static_cast<const discspec *>(arg);
    // The centre and radius are truncated, not rounded, after scaling.
    circlefill(b, static_cast<int>(d.cx * s), static_cast<int>(d.cy * s), static_cast<int>(d.radius * s), 255);
}

}  // namespace

coverage roundrect(int w, int h, int x0, int y0, int x1, int y1, int radius)
{
    rectspec r{x0, y0, x1, y1, radius};
    return shape(w, h, draw_roundrect, &r);
}

coverage star(int w, int h, float cx, float cy, float outer, float inner)
{
    starspec st{cx, cy, outer, inner};
    return shape(w, h, draw_star, &st);
}

coverage polyshape(int w, int h, const std::vector<float> &xy) { return shape(w, h, draw_polygon, &xy); }

coverage disc(int w, int h, float cx, float cy, float radius)
{
    discspec d{cx, cy, radius};
    return shape(w, h, draw_disc, &d);
}

canvas::canvas(int width, int height)
    : w(width), h(height), c(static_cast<size_t>(width) * height, rgb{0, 0, 0}),
      a(static_cast<size_t>(width) * height, 0.0f)
{
}

BITMAP *canvas::to_bitmap() const
{
    BITMAP *b = create_bitmap_ex(32, w, h);
    if (!b)
        fail("out of memory for a picture");
    int mask = bitmap_mask_color(b);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            size_t i = static_cast<size_t>(y) * w + x;
            // Pixels under half opacity become the mask colour, and the rest have their colour
            // multiplied by their opacity.
            if (a[i] < 0.5f) {
                putpixel(b, x, y, mask);
                continue;
            }
            auto channel = [&](float v) { return static_cast<int>(std::lround(clamp01(v * a[i]) * 255)); };
            int r = channel(c[i].r), g = channel(c[i].g), bl = channel(c[i].b);
            // A real colour must never turn into the mask colour, not even
            // when the game reduces it to 15 or 16 bits per pixel.
            if (r >= 248 && g < 8 && bl >= 248)
                g = 8;
            putpixel(b, x, y, makecol32(r, g, bl));
        }
    return b;
}

rgb gradient::operator()(int, int y) const
{
    // t maps y onto the stop indices. With three stops, y halfway gives t = 1 and exactly
    // stops[1]. At y1, t = 2 but i is capped at 1, and mixing by 1 gives stops[2].
    if (stops.size() == 1 || y1 <= y0)
        return stops.front();
    float t = clamp01((y - y0) / (y1 - y0)) * (stops.size() - 1);
    size_t i = std::min(static_cast<size_t>(t), stops.size() - 2);
    return mix(stops[i], stops[i + 1], t - i);
}

void save_picture(const std::string &path, BITMAP *bmp)
{
    if (save_bitmap(path.c_str(), bmp, nullptr) != 0)
        fail("cannot write " + path);
}
