// asset-gen-art --app-icon OUT_DIR: writes the program's icon for the desktop, icon-48.png,
// icon-128.png, icon-256.png and icon.svg, all drawn from one list of shapes.
// asset-gen-art OUT_DIR: writes the interface's theme artwork (our own drawings) into OUT_DIR:
// the 1024x640 white line-icon sheet, the 29 navigation icons, the illustrations (book,
// brush, scene, scene-light, crest), the four carved frame atlases, the marble and the
// footer bar's frame, and stand-ins for the sign-in buttons' images. Sizes and formats are the
// ones the interface loads; deterministic.
#include <png.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Channels run from 0 to 1 and the alpha is straight: r, g and b are not multiplied by it.
struct Col {
  float r, g, b, a = 1.0f;
};
Col rgb(int r, int g, int b, float a = 1.0f) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }
// Alpha is interpolated as well. `t` is not clamped, so callers keep it within 0 to 1 where they
// need a colour between the two.
Col mix(Col x, Col y, float t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// Rows run from the top, four floats per pixel, starting as transparent black. `at`, `set` and
// `blend` do not check coordinates; `shape` clips to the canvas, and the loops that paint pixel by
// pixel must stay inside themselves.
struct Canvas {
  int w, h;
  std::vector<float> px;  // straight RGBA 0..1
  Canvas(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height) * 4, 0.0f) {}
  float* at(int x, int y) { return &px[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
  void set(int x, int y, Col c) {
    float* d = at(x, y);
    d[0] = c.r, d[1] = c.g, d[2] = c.b, d[3] = c.a;
  }
  // Source over, straight alpha.
  void blend(int x, int y, Col c, float cover) {
    // Half-covering white over half-opaque black: sa = 0.5 and k = 0.25, so the alpha becomes 0.75
    // and the grey 0.5 / 0.75 = 0.67. The early return for zero coverage also keeps `oa` above
    // zero, so the division is defined even on an empty pixel.
    const float sa = std::clamp(c.a * cover, 0.0f, 1.0f);
    if (sa <= 0.0f) return;
    float* d = at(x, y);
    const float da = d[3], oa = sa + da * (1.0f - sa);
    const float k = da * (1.0f - sa);
    d[0] = (c.r * sa + d[0] * k) / oa;
    d[1] = (c.g * sa + d[1] * k) / oa;
    d[2] = (c.b * sa + d[2] * k) / oa;
    d[3] = oa;
  }
  // Paints `c` where the signed distance (pixels, negative inside) is below zero, with a
  // one-pixel anti-aliased edge; `sdf` is only asked inside the box.
  void shape(double x0, double y0, double x1, double y1, const std::function<double(double, double)>& sdf, Col c) {
    // Callers pass the tight outline; the two extra pixels leave room for the soft edge. Clipping
    // here is what lets drawings reach beyond the canvas.
    const int ax = std::max(0, int(std::floor(x0)) - 2), ay = std::max(0, int(std::floor(y0)) - 2);
    const int bx = std::min(w - 1, int(std::ceil(x1)) + 2), by = std::min(h - 1, int(std::ceil(y1)) + 2);
    for (int y = ay; y <= by; ++y)
      for (int x = ax; x <= bx; ++x) {
        // Sampled at the pixel's centre. A distance of -0.5 or less gives full cover, 0 gives half
        // and 0.5 or more gives none.
        const double d = sdf(x + 0.5, y + 0.5);
        const float cover = float(std::clamp(0.5 - d, 0.0, 1.0));
        if (cover > 0.0f) blend(x, y, c, cover);
      }
  }
};

// `t` is the nearest point along the segment, clamped to its ends, which is what gives strokes
// round caps. A segment of zero length is treated as a point, so a stroke of it becomes a dot.
double seg_dist(double px, double py, double ax, double ay, double bx, double by) {
  const double vx = bx - ax, vy = by - ay, wx = px - ax, wy = py - ay;
  const double l2 = vx * vx + vy * vy;
  const double t = l2 > 0 ? std::clamp((wx * vx + wy * vy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(px - (ax + t * vx), py - (ay + t * vy));
}

// Signed distance to a polygon (even-odd), negative inside.
double poly_sdf(const std::vector<std::array<double, 2>>& pts, double px, double py) {
  double d = 1e30;
  bool inside = false;
  // `j` trails `i` by one and starts at the last point, so the closing edge is included and
  // callers need not repeat the first point.
  for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
    const auto& a = pts[i];
    const auto& b = pts[j];
    d = std::min(d, seg_dist(px, py, a[0], a[1], b[0], b[1]));
    // Counts the edges crossed by a ray going right. The two comparisons differ only if the edge
    // truly spans the row, so a shared vertex is not counted twice and a horizontal edge never
    // reaches the division.
    if ((a[1] > py) != (b[1] > py) && px < (b[0] - a[0]) * (py - a[1]) / (b[1] - a[1]) + a[0]) inside = !inside;
  }
  return inside ? -d : d;
}

// For a box from 0 to 10 with r = 2, the centre gives -3 - 2 = -5, and the corner point (0, 0)
// gives 2.83 - 2 = 0.83, outside because of the rounding. `r` should not exceed half the shorter
// side.
double round_box_sdf(double px, double py, double x0, double y0, double x1, double y1, double r) {
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
  const double qx = std::abs(px - cx) - hx, qy = std::abs(py - cy) - hy;
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

// Icon drawing in unit coordinates of a square box placed inside the canvas.
struct Pen {
  // Held by reference, so the canvas must outlive the pen. `col` and `width` are plain state: they
  // stay as set until changed, and a drawing that alters them affects the strokes that follow.
  Canvas& c;
  // With an origin of 0, 0 and a side of 1, units are pixels; many pictures below use the pen that
  // way, and their widths are then pixels too.
  double ox, oy, s;  // box origin and side in pixels
  Col col;
  double width = 0.055;  // stroke width in units
  double X(double u) const { return ox + u * s; }
  double Y(double v) const { return oy + v * s; }
  // Half the stroke in pixels: a width of 0.055 in a 128 pixel box gives a stroke of 7.04 pixels,
  // so 3.52 here.
  double hw() const { return width * s / 2; }

  void line(double x0, double y0, double x1, double y1) {
    const double ax = X(x0), ay = Y(y0), bx = X(x1), by = Y(y1), r = hw();
    c.shape(
        std::min(ax, bx) - r, std::min(ay, by) - r, std::max(ax, bx) + r, std::max(ay, by) + r,
        [&](double x, double y) { return seg_dist(x, y, ax, ay, bx, by) - r; }, col);
  }
  // Strokes the segments one by one. Their round caps form the joints, but a translucent colour
  // would be blended twice where segments meet. Closing needs at least three points, since with
  // two it would retrace the same line.
  void polyline(std::vector<std::array<double, 2>> p, bool closed = false) {
    for (size_t i = 0; i + 1 < p.size(); ++i) line(p[i][0], p[i][1], p[i + 1][0], p[i + 1][1]);
    if (closed && p.size() > 2) line(p.back()[0], p.back()[1], p[0][0], p[0][1]);
  }
  // The stroke is centred on the radius: half of it lies outside `r`, which matters when a ring
  // must stay within its box.
  void ring(double cx, double cy, double r) {
    const double X0 = X(cx), Y0 = Y(cy), R = r * s, h = hw();
    c.shape(
        X0 - R - h, Y0 - R - h, X0 + R + h, Y0 + R + h,
        [&](double x, double y) { return std::abs(std::hypot(x - X0, y - Y0) - R) - h; }, col);
  }
  void disc(double cx, double cy, double r) {
    const double X0 = X(cx), Y0 = Y(cy), R = r * s;
    c.shape(
        X0 - R, Y0 - R, X0 + R, Y0 + R, [&](double x, double y) { return std::hypot(x - X0, y - Y0) - R; }, col);
  }
  // Arc from angle a0 to a1 (degrees, clockwise on screen since y points down).
  void arc(double cx, double cy, double r, double a0, double a1) {
    // About one segment per 6 degrees and never fewer than 8, so 270 degrees give 45. Angles may
    // pass 360, as in 140 to 400, to sweep through zero without splitting the arc.
    const int n = std::max(8, int(std::abs(a1 - a0) / 6));
    std::vector<std::array<double, 2>> p;
    for (int i = 0; i <= n; ++i) {
      const double a = (a0 + (a1 - a0) * i / n) * kPi / 180.0;
      p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    polyline(p);
  }
  void poly_fill(std::vector<std::array<double, 2>> p) {
    // `p` is a copy, so the points can be turned into pixels in place while their bounding box is
    // collected.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (auto& q : p) {
      q = {X(q[0]), Y(q[1])};
      x0 = std::min(x0, q[0]), y0 = std::min(y0, q[1]), x1 = std::max(x1, q[0]), y1 = std::max(y1, q[1]);
    }
    c.shape(
        x0, y0, x1, y1, [&](double x, double y) { return poly_sdf(p, x, y); }, col);
  }
  void box(double x0, double y0, double x1, double y1, double r, bool fill) {
    // A filled box ends exactly at the given edges and ignores `width`; an outline is centred on
    // them and reaches half a stroke outside.
    const double ax = X(x0), ay = Y(y0), bx = X(x1), by = Y(y1), R = r * s, h = hw();
    c.shape(
        ax - h, ay - h, bx + h, by + h,
        [&](double x, double y) {
          const double d = round_box_sdf(x, y, ax, ay, bx, by, R);
          return fill ? d : std::abs(d) - h;
        },
        col);
  }
  // (x, y) is the tip and (dx, dy) the way it points, of any length but not zero, as it is divided
  // by its length. A tip at (0.5, 0.14) pointing up with len 0.1 gets wings at (0.42, 0.24) and
  // (0.58, 0.24).
  void arrow_head(double x, double y, double dx, double dy, double len) {
    const double l = std::hypot(dx, dy);
    dx /= l, dy /= l;
    const double nx = -dy, ny = dx;
    polyline({{x - dx * len + nx * len * 0.8, y - dy * len + ny * len * 0.8},
              {x, y},
              {x - dx * len - nx * len * 0.8, y - dy * len - ny * len * 0.8}});
  }
};

using IconFn = std::function<void(Pen&)>;

// Stays in the left half of the box, leaving the right for the waves or the cross of the two icons
// that use it.
void speaker(Pen& p) {
  p.polyline({{0.18, 0.4}, {0.32, 0.4}, {0.5, 0.24}, {0.5, 0.76}, {0.32, 0.6}, {0.18, 0.6}}, true);
}

// The icon sheet's cells in order: 38 icons, then two empty cells.
std::vector<IconFn> sheet_icons() {
  // The position in this list is the icon's identity: icon_sheet places cells by it and main picks
  // navigation drawings by it. An icon inserted in the middle would shift all that follow.
  std::vector<IconFn> v;
  v.push_back([](Pen& p) {  // 0 house
    p.polyline({{0.14, 0.5}, {0.5, 0.17}, {0.86, 0.5}});
    p.polyline({{0.25, 0.42}, {0.25, 0.84}, {0.75, 0.84}, {0.75, 0.42}});
    p.polyline({{0.43, 0.84}, {0.43, 0.62}, {0.57, 0.62}, {0.57, 0.84}});
  });
  v.push_back([](Pen& p) {  // 1 open book
    p.polyline({{0.5, 0.3}, {0.14, 0.22}, {0.14, 0.76}, {0.5, 0.84}, {0.86, 0.76}, {0.86, 0.22}}, true);
    p.line(0.5, 0.3, 0.5, 0.84);
  });
  v.push_back([](Pen& p) {  // 2 pencil in a square
    p.box(0.15, 0.15, 0.85, 0.85, 0.12, false);
    p.polyline({{0.34, 0.66}, {0.36, 0.56}, {0.62, 0.3}, {0.7, 0.38}, {0.44, 0.64}}, true);
  });
  v.push_back([](Pen& p) {  // 3 gear
    p.ring(0.5, 0.5, 0.24);
    p.ring(0.5, 0.5, 0.09);
    for (int i = 0; i < 8; ++i) {
      const double a = i * kPi / 4;
      // The width is put back after each tooth. Icons that leave it changed rely on getting a pen
      // of their own, which icon_sheet, glyph and medallion all give them.
      p.width = 0.1;
      p.line(0.5 + 0.27 * std::cos(a), 0.5 + 0.27 * std::sin(a), 0.5 + 0.35 * std::cos(a), 0.5 + 0.35 * std::sin(a));
      p.width = 0.055;
    }
  });
  v.push_back([](Pen& p) { p.polyline({{0.6, 0.2}, {0.34, 0.5}, {0.6, 0.8}}); });  // 4 chevron left
  v.push_back([](Pen& p) { p.polyline({{0.4, 0.2}, {0.66, 0.5}, {0.4, 0.8}}); });  // 5 chevron right
  v.push_back([](Pen& p) {                                                         // 6 magnifier
    p.ring(0.43, 0.43, 0.22);
    p.width = 0.08;
    p.line(0.6, 0.6, 0.82, 0.82);
  });
  v.push_back([](Pen& p) {  // 7 plus
    p.line(0.5, 0.2, 0.5, 0.8);
    p.line(0.2, 0.5, 0.8, 0.5);
  });
  v.push_back([](Pen& p) {  // 8 star
    std::vector<std::array<double, 2>> s;
    for (int i = 0; i < 10; ++i) {
      // Ten points 36 degrees apart, alternating between the tips and the notches, starting
      // straight up because y points down. The centre sits at 0.53 so that the top tip at 0.17 and
      // the lower tips at 0.82 leave nearly equal margins.
      const double a = -kPi / 2 + i * kPi / 5, r = i % 2 ? 0.15 : 0.36;
      s.push_back({0.5 + r * std::cos(a), 0.53 + r * std::sin(a)});
    }
    p.polyline(s, true);
  });
  v.push_back([](Pen& p) {  // 9 download arrow
    p.line(0.5, 0.16, 0.5, 0.64);
    p.polyline({{0.32, 0.47}, {0.5, 0.65}, {0.68, 0.47}});
    p.polyline({{0.2, 0.68}, {0.2, 0.84}, {0.8, 0.84}, {0.8, 0.68}});
  });
  v.push_back([](Pen& p) {  // 10 share arrow
    p.line(0.5, 0.16, 0.5, 0.6);
    p.polyline({{0.33, 0.32}, {0.5, 0.15}, {0.67, 0.32}});
    p.polyline({{0.36, 0.45}, {0.22, 0.45}, {0.22, 0.84}, {0.78, 0.84}, {0.78, 0.45}, {0.64, 0.45}});
  });
  v.push_back([](Pen& p) {  // 11 robot head
    p.box(0.2, 0.32, 0.8, 0.8, 0.1, false);
    p.disc(0.38, 0.52, 0.05);
    p.disc(0.62, 0.52, 0.05);
    p.line(0.4, 0.67, 0.6, 0.67);
    p.line(0.5, 0.32, 0.5, 0.2);
    p.disc(0.5, 0.17, 0.045);
  });
  v.push_back([](Pen& p) {  // 12 two people
    p.ring(0.36, 0.36, 0.1);
    // 180 to 360 degrees is the upper half of a circle, since y points down: the shoulders below
    // the head.
    p.arc(0.36, 0.8, 0.2, 180, 360);
    p.ring(0.66, 0.4, 0.09);
    p.arc(0.68, 0.8, 0.17, 200, 360);
  });
  v.push_back([](Pen& p) {  // 13 speaker with waves
    speaker(p);
    p.arc(0.5, 0.5, 0.14, -45, 45);
    p.arc(0.5, 0.5, 0.27, -45, 45);
  });
  v.push_back([](Pen& p) {  // 14 speaker crossed out
    speaker(p);
    p.line(0.62, 0.4, 0.82, 0.6);
    p.line(0.82, 0.4, 0.62, 0.6);
  });
  v.push_back([](Pen& p) {  // 15 clock
    p.ring(0.5, 0.5, 0.33);
    p.polyline({{0.5, 0.28}, {0.5, 0.5}, {0.65, 0.6}});
  });
  v.push_back([](Pen& p) {  // 16 light bulb
    // 260 degrees from lower left over the top to lower right, which leaves the glass open where
    // the neck joins.
    p.arc(0.5, 0.42, 0.22, 140, 400);
    p.polyline({{0.33, 0.56}, {0.4, 0.7}, {0.6, 0.7}, {0.67, 0.56}});
    p.line(0.41, 0.78, 0.59, 0.78);
    p.line(0.44, 0.86, 0.56, 0.86);
  });
  v.push_back([](Pen& p) {  // 17 bulleted list
    for (int i = 0; i < 3; ++i) {
      const double y = 0.28 + 0.22 * i;
      p.disc(0.22, y, 0.05);
      p.line(0.36, y, 0.82, y);
    }
  });
  v.push_back([](Pen& p) {  // 18 eye
    // Two large circles centred above and below the eye. The lids peak at y = 0.36 and 0.64 and
    // meet near x = 0.15 and 0.85.
    p.arc(0.5, 0.86, 0.5, 225, 315);
    p.arc(0.5, 0.14, 0.5, 45, 135);
    p.ring(0.5, 0.5, 0.11);
  });
  v.push_back([](Pen& p) {  // 19 pause
    p.box(0.3, 0.22, 0.42, 0.78, 0.03, false);
    p.box(0.58, 0.22, 0.7, 0.78, 0.03, false);
  });
  v.push_back([](Pen& p) { p.polyline({{0.32, 0.2}, {0.78, 0.5}, {0.32, 0.8}}, true); });  // 20 play
  v.push_back([](Pen& p) {                                                                 // 21 step back
    p.line(0.26, 0.24, 0.26, 0.76);
    p.polyline({{0.74, 0.24}, {0.36, 0.5}, {0.74, 0.76}}, true);
  });
  v.push_back([](Pen& p) {  // 22 step forward
    p.line(0.74, 0.24, 0.74, 0.76);
    p.polyline({{0.26, 0.24}, {0.64, 0.5}, {0.26, 0.76}}, true);
  });
  v.push_back([](Pen& p) {  // 23 forking path
    p.line(0.5, 0.84, 0.5, 0.52);
    p.polyline({{0.5, 0.52}, {0.28, 0.3}, {0.28, 0.2}});
    p.polyline({{0.5, 0.52}, {0.72, 0.3}, {0.72, 0.2}});
    p.ring(0.28, 0.16, 0.05);
    p.ring(0.72, 0.16, 0.05);
  });
  v.push_back([](Pen& p) {  // 24 undo arrow
    // The arc starts at 200 degrees, near (0.276, 0.471), so the head's tip is put there and
    // points down along the curve. The redo arrow is the mirror image, with its head at the arc's
    // end.
    p.arc(0.52, 0.56, 0.26, 200, 400);
    p.arrow_head(0.28, 0.47, -0.2, 0.6, 0.12);
  });
  v.push_back([](Pen& p) {  // 25 redo arrow
    p.arc(0.48, 0.56, 0.26, 140, 340);
    p.arrow_head(0.72, 0.47, 0.2, 0.6, 0.12);
  });
  v.push_back([](Pen& p) {  // 26 floppy disk
    p.polyline({{0.18, 0.18}, {0.7, 0.18}, {0.82, 0.3}, {0.82, 0.82}, {0.18, 0.82}}, true);
    p.box(0.32, 0.18, 0.62, 0.36, 0.0, false);
    p.box(0.3, 0.54, 0.7, 0.82, 0.03, false);
  });
  v.push_back([](Pen& p) {  // 27 thin cross-hair
    p.width = 0.03;
    p.ring(0.5, 0.5, 0.26);
    p.line(0.5, 0.12, 0.5, 0.36);
    p.line(0.5, 0.64, 0.5, 0.88);
    p.line(0.12, 0.5, 0.36, 0.5);
    p.line(0.64, 0.5, 0.88, 0.5);
  });
  v.push_back([](Pen& p) {  // 28 burst in a square
    p.box(0.15, 0.15, 0.85, 0.85, 0.08, false);
    for (int i = 0; i < 8; ++i) {
      const double a = i * kPi / 4 + kPi / 8;
      p.line(0.5 + 0.08 * std::cos(a), 0.5 + 0.08 * std::sin(a), 0.5 + 0.24 * std::cos(a), 0.5 + 0.24 * std::sin(a));
    }
  });
  v.push_back([](Pen& p) {  // 29 circular arrow
    p.arc(0.5, 0.5, 0.3, -60, 240);
    p.arrow_head(0.5 + 0.3 * std::cos(-kPi / 3), 0.5 + 0.3 * std::sin(-kPi / 3), 0.6, 0.6, 0.12);
  });
  v.push_back([](Pen& p) {  // 30 graduation cap
    p.polyline({{0.5, 0.24}, {0.88, 0.42}, {0.5, 0.6}, {0.12, 0.42}}, true);
    p.polyline({{0.28, 0.5}, {0.28, 0.7}, {0.5, 0.8}, {0.72, 0.7}, {0.72, 0.5}});
    p.line(0.86, 0.43, 0.86, 0.68);
  });
  v.push_back([](Pen& p) {  // 31 target
    p.ring(0.5, 0.5, 0.34);
    p.ring(0.5, 0.5, 0.21);
    p.disc(0.5, 0.5, 0.07);
  });
  v.push_back([](Pen& p) {  // 32 ring of leaves
    p.ring(0.5, 0.5, 0.27);
    for (int i = 0; i < 10; ++i) {
      const double a = i * kPi / 5;
      p.ring(0.5 + 0.27 * std::cos(a), 0.5 + 0.27 * std::sin(a), 0.06);
    }
  });
  v.push_back([](Pen& p) {  // 33 lotus
    // A short piece of a large circle, 50 degrees around its top, gives the shallow curve at y =
    // 0.46.
    p.arc(0.5, 0.8, 0.34, 245, 295);
    p.polyline({{0.5, 0.2}, {0.62, 0.42}, {0.5, 0.72}, {0.38, 0.42}}, true);
    p.polyline({{0.2, 0.4}, {0.4, 0.52}, {0.5, 0.72}, {0.26, 0.64}}, true);
    p.polyline({{0.8, 0.4}, {0.6, 0.52}, {0.5, 0.72}, {0.74, 0.64}}, true);
    p.line(0.2, 0.8, 0.8, 0.8);
  });
  v.push_back([](Pen& p) {  // 34 four-way arrows
    p.line(0.5, 0.14, 0.5, 0.86);
    p.line(0.14, 0.5, 0.86, 0.5);
    p.arrow_head(0.5, 0.14, 0, -1, 0.1);
    p.arrow_head(0.5, 0.86, 0, 1, 0.1);
    p.arrow_head(0.14, 0.5, -1, 0, 0.1);
    p.arrow_head(0.86, 0.5, 1, 0, 0.1);
  });
  v.push_back([](Pen& p) {  // 35 starburst
    for (int i = 0; i < 12; ++i) {
      const double a = i * kPi / 6, r0 = 0.12, r1 = i % 2 ? 0.26 : 0.36;
      p.line(0.5 + r0 * std::cos(a), 0.5 + r0 * std::sin(a), 0.5 + r1 * std::cos(a), 0.5 + r1 * std::sin(a));
    }
  });
  v.push_back([](Pen& p) {  // 36 shattered piece
    p.ring(0.5, 0.5, 0.32);
    p.polyline({{0.42, 0.18}, {0.52, 0.4}, {0.4, 0.55}, {0.56, 0.82}});
    p.line(0.52, 0.4, 0.76, 0.34);
  });
  v.push_back([](Pen& p) {  // 37 cloud scroll
    p.arc(0.36, 0.56, 0.14, 120, 300);
    p.arc(0.54, 0.46, 0.17, 200, 350);
    p.arc(0.7, 0.6, 0.12, 270, 450);
    p.line(0.29, 0.69, 0.7, 0.72);
    p.arc(0.5, 0.6, 0.07, 0, 300);
  });
  return v;
}

// ---- writing ------------------------------------------------------------------------

std::vector<uint8_t> to_bytes(const Canvas& c, bool alpha) {
  std::vector<uint8_t> out;
  // Without alpha the fourth channel is simply dropped, not blended over a background, so that
  // form suits pictures painted opaque throughout.
  out.reserve(size_t(c.w) * size_t(c.h) * (alpha ? 4 : 3));
  for (size_t i = 0; i < c.px.size(); i += 4) {
    const float a = c.px[i + 3];
    for (int k = 0; k < 3; ++k) {
      // Colour under transparent pixels is cleared so that it never bleeds when filtered.
      const float v = alpha ? (a > 0.0f ? c.px[i + k] : 0.0f) : c.px[i + k];
      out.push_back(uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)));
    }
    if (alpha) out.push_back(uint8_t(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f)));
  }
  return out;
}

// Writes beside the target and renames afterwards, so an interrupted or failed write does not
// leave a half-written file under the final name.
bool replace_file(const fs::path& path, const void* data, size_t size) {
  fs::path tmp = path;
  tmp += ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  // The call comes first in the expression so that the file is closed even after a short write.
  // Its result counts too, because buffered data may fail to reach the disk only at this point.
  ok = std::fclose(f) == 0 && ok;
  std::error_code ec;
  if (ok) fs::rename(tmp, path, ec);
  return ok && !ec;
}

bool write_png(const Canvas& c, const fs::path& path) {
  const std::vector<uint8_t> bytes = to_bytes(c, true);
  png_image img;
  // The simplified libpng interface expects the structure zeroed, with the version set, before its
  // first use.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(c.w);
  img.height = png_uint_32(c.h);
  img.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // Asks for the size with a null buffer; the call below then fills a buffer of that size and sets
  // `size` to the bytes actually used. The row stride of 0 means tightly packed rows, as to_bytes
  // makes them.
  if (!png_image_write_to_memory(&img, nullptr, &size, 0, bytes.data(), 0, nullptr)) return false;
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, bytes.data(), 0, nullptr)) return false;
  return replace_file(path, out.data(), size);
}

bool write_webp(const Canvas& c, const fs::path& path, bool alpha) {
  const std::vector<uint8_t> bytes = to_bytes(c, alpha);
  uint8_t* out = nullptr;
  // Pictures with alpha are stored without loss, the opaque ones lossily at quality 88. The
  // encoder reports failure as size 0, and then nothing is written.
  size_t size = alpha ? WebPEncodeLosslessRGBA(bytes.data(), c.w, c.h, c.w * 4, &out)
                      : WebPEncodeRGB(bytes.data(), c.w, c.h, c.w * 3, 88.0f, &out);
  const bool ok = size > 0 && replace_file(path, out, size);
  // The buffer belongs to the WebP library and must go back through its own function, whether or
  // not the file could be written.
  WebPFree(out);
  return ok;
}

// ---- noise --------------------------------------------------------------------------

double hash2(int x, int y, uint32_t seed) {
  // The casts to unsigned make negative coordinates and overflow wrap in a defined way, so a given
  // cell and seed yield the same value on each run. That is what keeps the pictures reproducible.
  // The result lies in 0 to 1, both ends included.
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return double(h ^ (h >> 16)) / 4294967295.0;
}
double vnoise(double x, double y, uint32_t seed) {
  // floor, not a plain cast, so that cells left of or above zero are not merged with cell 0 and
  // the fractions stay within 0 to 1.
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  double fx = x - x0, fy = y - y0;
  // Smooths the fractions so that the slope is zero at the cell borders; straight interpolation
  // would show the grid as creases.
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  const double a = hash2(x0, y0, seed) + (hash2(x0 + 1, y0, seed) - hash2(x0, y0, seed)) * fx;
  const double b = hash2(x0, y0 + 1, seed) + (hash2(x0 + 1, y0 + 1, seed) - hash2(x0, y0 + 1, seed)) * fx;
  return a + (b - a) * fy;
}
// Octave i has twice the detail and half the weight of the one before, with its own seed. The
// weights add up to less than 1: 0.875 for three octaves and about 0.97 for five, so results stay
// in that range with no scaling.
double fbm(double x, double y, uint32_t seed, int octaves = 5) {
  double s = 0, a = 0.5, f = 1;
  for (int i = 0; i < octaves; ++i, a *= 0.5, f *= 2) s += a * vnoise(x * f, y * f, seed + uint32_t(i));
  return s;
}

// ---- pictures -----------------------------------------------------------------------

Canvas icon_sheet() {
  Canvas c(1024, 640);
  const auto icons = sheet_icons();
  for (size_t k = 0; k < icons.size(); ++k) {
    // Eight cells of 128 pixels per row: icon 23 lands in column 7, row 2, at (896, 256). A new
    // pen per icon keeps width changes from leaking into the next cell.
    Pen p{c, double(k % 8) * 128.0, double(k / 8) * 128.0, 128.0, rgb(255, 255, 255)};
    icons[k](p);
  }
  return c;
}

const Col kJade = rgb(24, 61, 52);
const Col kJadeMid = rgb(47, 143, 114);
const Col kGold = rgb(219, 192, 124);
const Col kGoldDeep = rgb(168, 140, 82);

// A glyph icon of the dock: the line drawing centred in the canvas, in jade.
Canvas glyph(int w, int h, const IconFn& draw, double scale = 1.0) {
  Canvas c(w, h);
  // A scale above 1 makes the box larger than the canvas. For 192 x 67 at 2.2 the side is 147.4
  // and the origin (22.3, -40.2), which still puts the box's middle at y = 33.5. What falls
  // outside is clipped.
  const double s = std::min(w, h) * scale;
  Pen p{c, (w - s) / 2, (h - s) / 2, s, kJade};
  p.width = 0.075;
  draw(p);
  return c;
}

// A large destination image: a jade medallion with a gold rim and the glyph in cream.
Canvas medallion(int w, int h, const IconFn& draw, uint32_t seed) {
  Canvas c(w, h);
  // Leaves a margin of 6 pixels along the shorter side: a 384 x 337 picture gets a radius of
  // 162.5.
  const double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) / 2.0 - 6;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      // Painted by hand rather than with `disc`, because the colour varies per pixel. The edge
      // rule is the same as in Canvas::shape.
      const float cover = float(std::clamp(r - d + 0.5, 0.0, 1.0));
      if (cover <= 0) continue;
      const double t = std::clamp((y - (cy - r)) / (2 * r), 0.0, 1.0);
      const double n = fbm(x / 40.0, y / 40.0, seed, 3);
      Col base = mix(kJadeMid, kJade, float(t * 0.8 + n * 0.2));
      c.blend(x, y, base, cover);
    }
  // The rim's box spans the disc's full diameter, so a radius of 0.5 would be its edge. The outer
  // ring ends at 0.4975 and therefore stays on the jade.
  Pen rim{c, cx - r, cy - r, 2 * r, kGold};
  rim.width = 0.035;
  rim.ring(0.5, 0.5, 0.48);
  rim.width = 0.012;
  rim.ring(0.5, 0.5, 0.43);
  // A box of 1.2 r has its corners about 0.85 r from the centre, right at the inner edge of the
  // thin ring, so a glyph within its box does not cross the rim.
  const double s = r * 1.2;
  Pen p{c, cx - s / 2, cy - s / 2, s, rgb(246, 240, 222)};
  p.width = 0.07;
  draw(p);
  return c;
}

Canvas vorna_mark(int w, int h) {
  Canvas c(w, h);
  const double s = std::min(w, h);
  Pen p{c, (w - s) / 2, (h - s) / 2, s, kJadeMid};
  // A jade leaf with a gold vein: the program's mark.
  p.poly_fill(
      {{0.5, 0.06}, {0.78, 0.3}, {0.86, 0.58}, {0.72, 0.84}, {0.5, 0.95}, {0.28, 0.84}, {0.14, 0.58}, {0.22, 0.3}});
  p.col = kJade;
  p.width = 0.03;
  p.polyline(
      {{0.5, 0.06}, {0.78, 0.3}, {0.86, 0.58}, {0.72, 0.84}, {0.5, 0.95}, {0.28, 0.84}, {0.14, 0.58}, {0.22, 0.3}},
      true);
  p.col = kGold;
  p.width = 0.04;
  p.line(0.5, 0.2, 0.5, 0.88);
  // Three pairs of side veins, each starting on the middle vein 0.1 below its outer ends; the
  // first runs from (0.5, 0.44) to y = 0.34.
  for (int i = 0; i < 3; ++i) {
    const double y = 0.38 + 0.15 * i;
    p.line(0.5, y + 0.06, 0.3, y - 0.04);
    p.line(0.5, y + 0.06, 0.7, y - 0.04);
  }
  return c;
}

Canvas crest() {
  Canvas c(256, 208);
  // The 208 pixel box is centred across the width, 24 + 208 + 24 = 256, and raised by 4 pixels.
  Pen p{c, 24, -4, 208, kGoldDeep};
  const std::vector<std::array<double, 2>> shield{{0.2, 0.14}, {0.8, 0.14}, {0.84, 0.5}, {0.5, 0.96}, {0.16, 0.5}};
  p.poly_fill(shield);
  p.col = rgb(18, 44, 37);
  p.poly_fill({{0.26, 0.2}, {0.74, 0.2}, {0.77, 0.5}, {0.5, 0.88}, {0.23, 0.5}});
  p.col = kGold;
  p.width = 0.035;
  p.ring(0.5, 0.46, 0.16);
  p.width = 0.03;
  p.line(0.5, 0.34, 0.5, 0.58);
  p.line(0.38, 0.46, 0.62, 0.46);
  p.col = kGold;
  p.width = 0.025;
  // Stroked last so that the gold line covers the outer edge of the fill.
  p.polyline(shield, true);
  return c;
}

// A carved frame: a gold band of width `band` pixels around a transparent centre, with
// ridges, a bead line, corner rosettes and a worn surface.
Canvas frame_atlas(int w, int h, int band, Col face, Col edge, uint32_t seed) {
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      // `outer` is measured from the picture's outline and `inner` from the hole. For a band of 72
      // the outline lies 2 pixels in and the hole begins at 39.6. A pixel is painted when it is
      // inside the first and outside the second.
      const double inner = round_box_sdf(px, py, band * 0.55, band * 0.55, w - band * 0.55, h - band * 0.55,
                                         band * 0.2);
      const double outer = round_box_sdf(px, py, 2, 2, w - 2, h - 2, band * 0.3);
      if (outer > 0.5 || inner < -0.5) continue;
      const float cover = float(std::clamp(std::min(0.5 - outer, 0.5 + inner), 0.0, 1.0));
      // Depth across the band: a raised ridge in the middle, grooves either side.
      const double depth = std::clamp(-outer / (band * 0.45), 0.0, 1.0);
      // Three half waves across the band: light crests at depths 1/6 and 5/6 with a dark groove at
      // 1/2. Before wear, the share of `face` swings between 0.2 and 0.9.
      const double ridge = std::sin(depth * kPi * 3.0);
      const double wear = fbm(px / 18.0, py / 18.0, seed, 4);
      Col col = mix(edge, face, float(std::clamp(0.55 + 0.35 * ridge + 0.3 * (wear - 0.5), 0.0, 1.0)));
      c.blend(x, y, col, cover);
    }
  Pen p{c, 0, 0, 1, mix(face, rgb(255, 246, 210), 0.5f)};
  p.width = 1.6;
  const double m = band * 0.3;
  // Beads sit about 0.18 of the band apart, 13 pixels for a band of 72, with both ends included.
  // If the run is too short for one step, n is 0 and a single bead is placed at the start.
  auto bead = [&](double x0, double y0, double x1, double y1) {
    const double len = std::hypot(x1 - x0, y1 - y0);
    const int n = int(len / (band * 0.18));
    for (int i = 0; i <= n; ++i) {
      const double t = n ? double(i) / n : 0.0;
      p.disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, band * 0.035);
    }
  };
  // The rows begin 0.6 of the band from the edge. A rosette is centred at 0.36 with a radius of
  // 0.24, so it ends exactly where the beads start.
  bead(m + band * 0.3, m, w - m - band * 0.3, m);
  bead(m + band * 0.3, h - m, w - m - band * 0.3, h - m);
  // The side rows run only if their end lies below their start, which a very low frame would not
  // allow.
  if (h - 2 * m > band * 0.6) {
    bead(m, m + band * 0.3, m, h - m - band * 0.3);
    bead(w - m, m + band * 0.3, w - m, h - m - band * 0.3);
  }
  // Corner rosettes.
  for (auto [cx, cy] : {std::array<double, 2>{band * 0.36, band * 0.36},
                        {w - band * 0.36, band * 0.36},
                        {band * 0.36, h - band * 0.36},
                        {w - band * 0.36, h - band * 0.36}}) {
    // Set anew on each round, because the rosette's last parts leave the pen in the light colour.
    p.col = edge;
    p.disc(cx, cy, band * 0.24);
    p.col = mix(face, rgb(255, 246, 210), 0.4f);
    p.width = band * 0.04;
    p.ring(cx, cy, band * 0.17);
    p.disc(cx, cy, band * 0.07);
  }
  return c;
}

Canvas marble() {
  Canvas c(853, 700);
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      const double n = fbm(x / 160.0, y / 160.0, 11, 6);
      // The small exponent holds the value near 1 almost everywhere and lets it fall sharply where
      // the sine crosses zero: 0.5 gives 0.88, but 0.01 gives 0.44. That makes thin lines; adding
      // the noise to the phase bends them.
      const double vein = std::pow(std::abs(std::sin((x * 0.6 + y * 0.8) / 55.0 + n * 9.0)), 0.18);
      const double fine = std::pow(std::abs(std::sin((x * -0.5 + y) / 23.0 + n * 14.0)), 0.5);
      Col base = mix(rgb(10, 34, 28), rgb(22, 58, 48), float(n));
      // The arguments run from vein to stone: a `vein` of 1 keeps the dark base and 0 gives the
      // pale line. The finer pattern then darkens by at most a quarter.
      base = mix(rgb(120, 150, 132), base, float(vein));
      base = mix(base, rgb(6, 20, 16), float(0.25 * (1 - fine)));
      c.set(x, y, base);
    }
  return c;
}

// A misty range of mountains under a sky, layer by layer from far to near.
Canvas landscape(int w, int h, bool light) {
  Canvas c(w, h);
  const Col sky_top = light ? rgb(206, 226, 224) : rgb(10, 24, 22);
  const Col sky_low = light ? rgb(246, 244, 232) : rgb(34, 58, 50);
  const Col far = light ? rgb(160, 192, 182) : rgb(26, 52, 44);
  const Col near = light ? rgb(58, 110, 90) : rgb(6, 18, 15);
  const Col mist = light ? rgb(250, 250, 244) : rgb(60, 86, 74);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) c.set(x, y, mix(sky_top, sky_low, float(y) / float(h)));
  // Sun or moon.
  Pen sun{c, 0, 0, 1, light ? rgb(255, 250, 228, 0.9f) : rgb(236, 224, 180, 0.8f)};
  // The pen's unit is one pixel here, so the disc is placed by fractions of the picture and its
  // radius follows the height.
  sun.disc(w * 0.72, h * 0.24, h * 0.06);
  const int layers = 5;
  for (int l = 0; l < layers; ++l) {
    const double t = double(l) / (layers - 1);
    // From the farthest layer to the nearest, the base goes down from 0.42 to 0.90 of the height
    // while the relief shrinks from 0.16 to 0.10.
    const double base = h * (0.42 + 0.12 * l);
    const double amp = h * (0.16 - 0.015 * l);
    const Col col = mix(far, near, float(t));
    for (int x = 0; x < w; ++x) {
      // x is divided by a share of the width, so a larger picture has the same number of peaks.
      // Each layer reads its own row of the noise with its own seed. The ridge stays within about
      // 1.07 `amp` above and 0.48 `amp` below the base.
      const double ridge = base - amp * (fbm(x / (w * 0.12) + l * 3.1, l * 1.7, 40 + uint32_t(l), 5) - 0.3) * 1.6;
      // Fills the column down to the bottom edge, so each nearer layer covers the foot of the one
      // behind it; the order of the layers matters.
      for (int y = std::max(0, int(ridge)); y < h; ++y) {
        // Mist by height alone (not by the distance to this column's ridge), so no streaks.
        const double below = std::max(0.0, (y - (base - amp)) / (h * 0.55));
        // The top pixel is covered by the part of it below the ridge: a ridge at 100.3 gives row
        // 100 a cover of 0.7, which smooths the outline.
        const float cover = y == int(ridge) ? float(1.0 - (ridge - std::floor(ridge))) : 1.0f;
        // Mist gathers at each layer's foot.
        Col cc = mix(col, mist, float(std::clamp(below * 1.6 * (1.0 - t * 0.5), 0.0, 0.75)));
        c.blend(x, y, cc, cover);
      }
    }
  }
  return c;
}

// Stand-ins for the provider sign-in images: a neutral ring-and-bar "G" mark (200 x 204)
// and two plain button faces (280 x 44) with a round mark, white style and black style.
Canvas auth_logo() {
  Canvas c(200, 204);
  Pen p{c, 0, 2, 200, rgb(66, 99, 140)};
  p.width = 0.16;
  p.arc(0.5, 0.5, 0.36, -40, 270);
  p.line(0.5, 0.5, 0.86, 0.5);
  return c;
}

Canvas auth_button_face(bool white) {
  Canvas c(280, 44);
  const Col fill = white ? rgb(255, 255, 255) : rgb(0, 0, 0), ink = white ? rgb(0, 0, 0) : rgb(255, 255, 255);
  Pen bg{c, 0, 0, 44, fill};
  // The unit is the button's height, 44 pixels, so the width is 280 / 44 = 6.36 units, less the
  // same margin on both sides.
  bg.box(0.02, 0.02, 280.0 / 44 - 0.02, 0.98, 0.1, true);
  if (white) {
    Pen edge{c, 0, 0, 44, ink};
    edge.width = 0.03;
    edge.box(0.03, 0.03, 280.0 / 44 - 0.03, 0.97, 0.1, false);
  }
  Pen mark{c, 14, 0, 44, ink};
  mark.disc(0.5, 0.5, 0.2);
  return c;
}

Canvas book();

// A wide landscape with a board lying on its right side: the learning home's hero.
Canvas learn_hero(bool light) {
  Canvas c = landscape(1280, 720, light);
  Pen p{c, 0, 0, 1, light ? rgb(196, 160, 104) : rgb(150, 112, 56)};
  p.width = 3.0;
  const double x0 = 820, y0 = 250, cw = 44, ch = 40;
  // The grid of 8 by 9 cells covers x 820 to 1172 and y 250 to 610. The wooden plate extends 24
  // pixels beyond it and still lies within the 1280 x 720 picture.
  p.box(x0 - 24, y0 - 24, x0 + 8 * cw + 24, y0 + 9 * ch + 24, 10, true);
  p.col = light ? rgb(92, 62, 30) : rgb(40, 26, 12);
  for (int i = 0; i <= 9; ++i) p.line(x0, y0 + i * ch, x0 + 8 * cw, y0 + i * ch);
  for (int i = 0; i <= 8; ++i) {
    // Vertical lines stop at row 4 and resume at row 5, leaving the river between the two halves
    // open.
    p.line(x0 + i * cw, y0, x0 + i * cw, y0 + 4 * ch);
    p.line(x0 + i * cw, y0 + 5 * ch, x0 + i * cw, y0 + 9 * ch);
  }
  return c;
}

Canvas book() {
  Canvas c(768, 448);
  Pen p{c, 0, 0, 1, kJade};
  const Col covers[] = {rgb(120, 38, 32), rgb(30, 80, 66), rgb(150, 110, 52), rgb(44, 62, 92)};
  for (int i = 0; i < 4; ++i) {
    // Books are stacked upwards, 62 pixels apart and 60 high, which leaves a gap of 2. Odd ones
    // are shifted and shortened so the pile looks uneven: the first spans 150 to 600, the second
    // 168 to 586.
    const double y0 = 330 - i * 62, x0 = 150 + (i % 2) * 26 - i * 8, x1 = 600 - (i % 2) * 20 + i * 6;
    // Pages come first; both covers and the spine are painted over their edges.
    p.col = rgb(236, 228, 204);
    p.box(x0 + 10, y0 - 52, x1 - 4, y0 - 4, 6, true);
    p.col = covers[i];
    p.box(x0, y0 - 58, x1, y0 - 44, 5, true);
    p.box(x0, y0 - 10, x1, y0 + 2, 5, true);
    p.box(x0, y0 - 58, x0 + 40, y0 + 2, 8, true);
    p.col = kGold;
    p.width = 3;
    p.line(x0 + 12, y0 - 44, x0 + 12, y0 - 12);
    p.line(x0 + 28, y0 - 44, x0 + 28, y0 - 12);
  }
  // Bamboo stalk and leaves.
  p.col = rgb(70, 128, 80);
  p.width = 14;
  p.line(660, 440, 700, 60);
  p.col = rgb(46, 96, 60);
  // The joints move 9.5 pixels right for every 90 up, which follows the stalk's lean of 40 pixels
  // over 380.
  for (int i = 0; i < 4; ++i) p.line(662 + i * 9.5, 360 - i * 90, 686 + i * 9.5, 362 - i * 90);
  for (int i = 0; i < 7; ++i) {
    // The remainder of i by 3 picks one of three angles and, below, one of three greens, so
    // neighbouring leaves differ without any random numbers.
    const double bx = 690 - i * 12, by = 110 + i * 46, ang = -0.5 - 0.35 * (i % 3);
    const double dx = std::cos(ang) * 150, dy = std::sin(ang) * 60 + 40;
    p.col = mix(rgb(60, 140, 90), rgb(30, 90, 60), float(i % 3) / 2.0f);
    p.poly_fill(
        {{bx, by}, {bx - dx * 0.5, by + dy * 0.5 - 16}, {bx - dx, by + dy}, {bx - dx * 0.5, by + dy * 0.5 + 12}});
  }
  return c;
}

// The shelf's folder: a tab and a body in jade with a gold rim.
Canvas shelf_folder() {
  Canvas c(256, 208);
  Pen p{c, 0, 0, 1, rgb(26, 92, 74)};
  // The tab reaches down to 60 while the body starts at 44; the body is painted later and hides
  // the tab's lower rounding.
  p.box(16, 20, 110, 60, 12, true);
  p.col = rgb(35, 115, 91);
  p.box(16, 44, 240, 196, 16, true);
  p.col = kGold;
  p.width = 4;
  p.box(18, 46, 238, 194, 15, false);
  p.col = rgb(250, 244, 226, 0.35f);
  p.box(30, 58, 226, 84, 10, true);
  return c;
}

// A record set's cover: a bound book in the cover colour, a gold spine band and title lines.
Canvas shelf_cover(Col cover) {
  Canvas c(192, 256);
  Pen p{c, 0, 0, 1, cover};
  p.box(12, 8, 180, 248, 12, true);
  p.col = mix(cover, rgb(0, 0, 0), 0.35f);
  // The dark spine lies over the left part of the cover, and the gold line at x = 44 runs just
  // beside its edge.
  p.box(12, 8, 40, 248, 10, true);
  p.col = kGold;
  p.width = 3;
  p.line(44, 12, 44, 244);
  p.box(62, 60, 164, 120, 6, false);
  p.col = rgb(250, 244, 226, 0.8f);
  p.width = 5;
  p.line(76, 82, 150, 82);
  p.line(76, 100, 134, 100);
  return c;
}

Canvas brush_picture() {
  Canvas c(670, 450);
  Pen p{c, 0, 0, 1, rgb(244, 238, 220)};
  // Paper with a few strokes of ink.
  p.poly_fill({{40, 150}, {380, 110}, {420, 400}, {70, 430}});
  // Slightly translucent ink: the paper shows through, and the strokes grow darker where they
  // cross.
  p.col = rgb(30, 30, 28, 0.85f);
  p.width = 14;
  p.line(140, 200, 300, 180);
  p.line(220, 170, 232, 360);
  p.width = 9;
  p.line(160, 280, 300, 262);
  // Ink stone.
  p.col = rgb(38, 44, 42);
  p.box(430, 300, 640, 420, 40, true);
  p.col = rgb(14, 16, 16);
  p.box(452, 318, 618, 380, 28, true);
  // The brush: bamboo handle and a tapered tip.
  p.col = rgb(176, 140, 84);
  p.width = 22;
  p.line(620, 40, 430, 250);
  p.col = rgb(120, 60, 40);
  p.width = 24;
  p.line(445, 233, 425, 255);
  p.col = rgb(24, 22, 20);
  // Two overlapping shapes share the point (372, 320), where the bristles taper to the tip.
  p.poly_fill({{434, 244}, {418, 262}, {372, 320}, {412, 276}, {424, 258}});
  p.poly_fill({{424, 246}, {440, 258}, {372, 320}});
  return c;
}

// The footer bar's carved strip: caps of 56 pixels at both ends, and between them a
// pattern that depends only on the row, so that any column strip stretches cleanly.
Canvas footer_frame() {
  Canvas c(853, 165);
  const int cap = 56;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      const double py = y + 0.5;
      double d;  // signed distance to the bar outline
      const double px = x + 0.5;
      // The corner radius of 40 ends at x = 44, inside the 56 pixel cap, so the edges are already
      // straight at the seam. Both formulas agree there near the top and bottom. Further in they
      // may differ, but beyond a depth of 19 the colour no longer depends on depth, so no seam
      // shows.
      if (x < cap || x >= c.w - cap) {
        d = round_box_sdf(px, py, 4, 6, c.w - 4, c.h - 6, 40);
      } else {
        d = std::max(6 - py, py - (c.h - 6));
      }
      if (d > 0.5) continue;
      const float cover = float(std::clamp(0.5 - d, 0.0, 1.0));
      const double depth = -d;
      // The ground colour is taken from the row alone, as the stretchable middle requires; noise
      // or any use of x would smear when stretched.
      Col col = mix(rgb(40, 26, 14), rgb(22, 40, 33), float(std::clamp(py / c.h, 0.0, 1.0)));
      if (depth < 10)
        col = mix(kGoldDeep, kGold, float(std::sin(depth / 10 * kPi)));
      else if (depth < 16)
        col = rgb(20, 14, 8);
      else if (depth < 19)
        col = mix(kGoldDeep, col, 0.4f);
      c.blend(x, y, col, cover);
    }
  // Cap ornaments: a gold roundel at each end.
  Pen p{c, 0, 0, 1, kGold};
  // The ring spans 18 pixels either side of its centre, x 12 to 48 on the left and the mirror of
  // that on the right, so both ornaments stay inside the caps.
  for (double cx : {30.0, 853 - 30.0}) {
    p.width = 4;
    p.ring(cx, 82.5, 16);
    p.disc(cx, 82.5, 6);
  }
  return c;
}

// ---- the program's icon ------------------------------------------------------------
// A jade medallion with a gold rim holding a cream piece marked with a red board crossing.
// One list of shapes in unit coordinates gives both the PNG sizes and the SVG, so the
// desktop shows the same picture at every size.

struct IconShape {
  // The kind decides which fields are read: circles use cx, cy and r, a Ring also `width`, and a
  // Stroke uses `pts` and `width`. A Medallion ignores `col`, as both writers give it the jade
  // gradient. The list below fills the fields by position, so their order matters.
  enum Kind { Medallion, Disc, Ring, Stroke } kind;
  double cx = 0.5, cy = 0.5, r = 0;     // circles
  std::vector<std::array<double, 2>> pts;  // strokes, round caps and joins
  double width = 0;
  Col col{};
};

const Col kIconCream = rgb(246, 240, 222);
const Col kIconRed = rgb(172, 38, 30);

std::vector<IconShape> app_icon_shapes() {
  // Painted in list order, later shapes on top. The gold ring covers radii 0.415 to 0.455, leaving
  // a line of jade outside it and a broader band between it and the cream piece.
  std::vector<IconShape> s;
  s.push_back({IconShape::Medallion, 0.5, 0.5, 0.47, {}, 0, kJade});
  s.push_back({IconShape::Ring, 0.5, 0.5, 0.435, {}, 0.04, kGold});
  s.push_back({IconShape::Disc, 0.5, 0.5, 0.32, {}, 0, kIconCream});
  s.push_back({IconShape::Ring, 0.5, 0.5, 0.3, {}, 0.035, kIconRed});
  s.push_back({IconShape::Ring, 0.5, 0.5, 0.245, {}, 0.018, kIconRed});
  s.push_back({IconShape::Stroke, 0, 0, 0, {{0.5, 0.33}, {0.5, 0.67}}, 0.035, kIconRed});
  s.push_back({IconShape::Stroke, 0, 0, 0, {{0.33, 0.5}, {0.67, 0.5}}, 0.035, kIconRed});
  // The corner marks of a board crossing, one per quarter.
  const double d = 0.055, a = 0.07;
  // Each mark is an L open towards its own quarter. For sx = sy = 1 it runs (0.555, 0.625),
  // (0.555, 0.555), (0.625, 0.555), with its corner nearest the crossing.
  for (int sx : {-1, 1})
    for (int sy : {-1, 1})
      s.push_back({IconShape::Stroke,
                   0,
                   0,
                   0,
                   {{0.5 + sx * d, 0.5 + sy * (d + a)}, {0.5 + sx * d, 0.5 + sy * d}, {0.5 + sx * (d + a), 0.5 + sy * d}},
                   0.026,
                   kIconRed});
  return s;
}

Canvas app_icon(int size) {
  Canvas c(size, size);
  for (const IconShape& sh : app_icon_shapes()) {
    // The box is the whole picture, so unit coordinates scale with `size`: the thinnest ring,
    // 0.018, is 0.86 of a pixel wide at 48 and is then drawn by partial cover.
    Pen p{c, 0, 0, double(size), sh.col};
    p.width = sh.width;
    switch (sh.kind) {
      case IconShape::Medallion: {
        // Lighter jade at the top, the rim's shade at the bottom, as the SVG's gradient.
        const double cx = sh.cx * size, cy = sh.cy * size, r = sh.r * size;
        for (int y = 0; y < size; ++y)
          for (int x = 0; x < size; ++x) {
            const double dd = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            const float cover = float(std::clamp(r - dd + 0.5, 0.0, 1.0));
            if (cover <= 0) continue;
            // Measured from the circle's top to its bottom, not over the whole picture, because an
            // SVG gradient by default spans the bounding box of the shape it fills.
            const double t = std::clamp((y + 0.5 - (cy - r)) / (2 * r), 0.0, 1.0);
            c.blend(x, y, mix(kJadeMid, kJade, float(t)), cover);
          }
        break;
      }
      case IconShape::Disc: p.disc(sh.cx, sh.cy, sh.r); break;
      case IconShape::Ring: p.ring(sh.cx, sh.cy, sh.r); break;
      case IconShape::Stroke: p.polyline(sh.pts); break;
    }
  }
  return c;
}

std::string svg_colour(Col c) {
  // Channels must lie in 0 to 1 to give two digits each; the text then takes seven characters and
  // the terminator. Alpha is not written, so shapes of the icon should be opaque.
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                int(std::lround(c.b * 255)));
  return buf;
}

bool write_app_icon_svg(const fs::path& path) {
  constexpr double k = 256;  // the SVG's user units
  // Turns a unit value into user units with two decimals: 0.47 becomes "120.32". Radii and stroke
  // widths pass through it as well as positions.
  auto n = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v * k);
    return std::string(buf);
  };
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
                    "  <defs>\n"
                    "    <linearGradient id=\"jade\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
                    "      <stop offset=\"0\" stop-color=\"" + svg_colour(kJadeMid) + "\"/>\n"
                    "      <stop offset=\"1\" stop-color=\"" + svg_colour(kJade) + "\"/>\n"
                    "    </linearGradient>\n"
                    "  </defs>\n";
  // SVG paints in document order, so writing the shapes in list order gives the same stacking as
  // the canvas.
  for (const IconShape& sh : app_icon_shapes()) {
    const std::string col = svg_colour(sh.col);
    switch (sh.kind) {
      case IconShape::Medallion:
        out += "  <circle cx=\"" + n(sh.cx) + "\" cy=\"" + n(sh.cy) + "\" r=\"" + n(sh.r) + "\" fill=\"url(#jade)\"/>\n";
        break;
      case IconShape::Disc:
        out += "  <circle cx=\"" + n(sh.cx) + "\" cy=\"" + n(sh.cy) + "\" r=\"" + n(sh.r) + "\" fill=\"" + col + "\"/>\n";
        break;
      case IconShape::Ring:
        out += "  <circle cx=\"" + n(sh.cx) + "\" cy=\"" + n(sh.cy) + "\" r=\"" + n(sh.r) +
               "\" fill=\"none\" stroke=\"" + col + "\" stroke-width=\"" + n(sh.width) + "\"/>\n";
        break;
      case IconShape::Stroke: {
        std::string pts;
        // Pairs are separated by a space, with none before the first. The round caps and joins
        // written below match those that Pen::polyline draws.
        for (const auto& q : sh.pts) pts += (pts.empty() ? "" : " ") + n(q[0]) + "," + n(q[1]);
        out += "  <polyline points=\"" + pts + "\" fill=\"none\" stroke=\"" + col + "\" stroke-width=\"" +
               n(sh.width) + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n";
        break;
      }
    }
  }
  out += "</svg>\n";
  return replace_file(path, reinterpret_cast<const uint8_t*>(out.data()), out.size());
}

// Holds how to make a picture, not the picture itself. Drawing happens when `write` is called, so
// the canvases are not all in memory at once.
struct Output {
  std::string name;
  std::function<bool(const fs::path&)> write;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--app-icon") {
    const fs::path dir = argv[2];
    std::error_code ec;
    // An existing directory is not an error, so the tool can run again over its earlier output.
    fs::create_directories(dir, ec);
    bool ok = !ec;
    // The first failure skips the remaining sizes and the SVG. The theme mode below works
    // differently: it tries all its files and counts the failures.
    for (int size : {48, 128, 256}) ok = ok && write_png(app_icon(size), dir / ("icon-" + std::to_string(size) + ".png"));
    ok = ok && write_app_icon_svg(dir / "icon.svg");
    if (!ok) {
      std::fprintf(stderr, "[asset-gen-art] không ghi được biểu tượng vào %s\n", dir.c_str());
      return 1;
    }
    std::printf("[asset-gen-art] biểu tượng chương trình -> %s\n", dir.c_str());
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "cách dùng: asset-gen-art OUT_DIR | asset-gen-art --app-icon OUT_DIR\n");
    return 2;
  }
  const fs::path out = argv[1];
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "[asset-gen-art] không tạo được %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  const auto icons = sheet_icons();
  // `k` is the number in the comments of sheet_icons and is not checked. The drawing is returned
  // as a copy, so table rows do not depend on `icons`.
  auto cell = [&](int k) { return icons[size_t(k)]; };
  const IconFn camera = [](Pen& p) {
    p.box(0.14, 0.3, 0.86, 0.78, 0.08, false);
    p.polyline({{0.36, 0.3}, {0.42, 0.2}, {0.58, 0.2}, {0.64, 0.3}});
    p.ring(0.5, 0.54, 0.14);
  };
  const IconFn piece = [](Pen& p) {
    p.ring(0.5, 0.5, 0.4);
    p.ring(0.5, 0.5, 0.31);
    p.line(0.36, 0.4, 0.64, 0.4);
    p.line(0.36, 0.58, 0.64, 0.58);
    p.line(0.5, 0.3, 0.5, 0.72);
  };
  const IconFn help = [](Pen& p) {
    p.ring(0.5, 0.5, 0.4);
    p.arc(0.5, 0.4, 0.12, 180, 400);
    p.line(0.5 + 0.12 * std::cos(40 * kPi / 180), 0.4 + 0.12 * std::sin(40 * kPi / 180), 0.5, 0.6);
    p.disc(0.5, 0.72, 0.04);
  };
  const IconFn more = [](Pen& p) {
    for (double x : {0.2, 0.5, 0.8}) p.disc(x, 0.5, 0.09);
  };
  const IconFn brush = [](Pen& p) {
    p.line(0.78, 0.16, 0.46, 0.52);
    p.poly_fill({{0.42, 0.48}, {0.52, 0.58}, {0.3, 0.86}, {0.16, 0.88}, {0.2, 0.74}});
  };
  const IconFn board = [](Pen& p) {
    p.box(0.2, 0.16, 0.8, 0.84, 0.04, false);
    p.line(0.2, 0.5, 0.8, 0.5);
    p.line(0.5, 0.16, 0.5, 0.84);
    p.line(0.2, 0.33, 0.8, 0.33);
    p.line(0.2, 0.67, 0.8, 0.67);
  };
  std::vector<Output> outs;
  // The helpers queue a picture under its name plus extension. `make` is captured by value,
  // because the stored function runs long after the helper's arguments are gone.
  auto webp = [&](std::string name, std::function<Canvas()> make, bool alpha) {
    outs.push_back({name + ".webp", [make, alpha](const fs::path& p) { return write_webp(make(), p, alpha); }});
  };
  auto png = [&](std::string name, std::function<Canvas()> make) {
    outs.push_back({name + ".png", [make](const fs::path& p) { return write_png(make(), p); }});
  };
  png("icon-sheet", icon_sheet);
  // Navigation icons: small glyphs, large medallions, the dock's glyphs.
  struct Nav {
    const char* name;
    int w, h;
    // May be empty for a row that is handled by name before the general cases; calling an empty
    // std::function throws.
    IconFn draw;
    bool large;
  };
  const Nav navs[] = {
      {"hint", 126, 128, cell(16), false},     {"camera", 128, 113, camera, false},
      {"pause", 128, 128, cell(19), false},    {"play", 128, 128, cell(20), false},
      {"save", 122, 128, cell(26), false},     {"restart", 128, 128, cell(29), false},
      {"binh-phap", 384, 337, cell(23), true}, {"thu-vien", 349, 384, cell(1), true},
      {"soan-pho", 384, 340, brush, true},     {"ban-quan", 384, 316, board, true},
      {"san-thu", 384, 324, cell(31), true},   {"vorna-mark", 365, 384, nullptr, true},
      {"phao-dau", 256, 384, cell(35), true},  {"binh-phong-ma", 257, 384, cell(32), true},
      {"tan-cuoc", 254, 384, cell(36), true},  {"danh-cuoc", 257, 384, cell(34), true},
      {"khai-cuoc", 257, 384, cell(33), true}, {"tap-cua-toi", 258, 384, cell(17), true},
      {"home", 192, 174, cell(0), false},      {"piece-shuai", 185, 192, piece, false},
      {"tree", 192, 187, cell(23), false},     {"library", 167, 192, cell(1), false},
      {"brush", 157, 192, brush, false},       {"help", 192, 192, help, false},
      {"book", 192, 153, cell(30), false},     {"gear", 192, 190, cell(3), false},
      {"history", 192, 190, cell(15), false},  {"chevron-left", 107, 162, cell(4), false},
      {"more", 192, 67, more, false},
  };
  // Taken when a large icon is queued, not when it is drawn, so the texture depends on the row's
  // place among the large ones: the first gets 100, the next 101. A large row inserted earlier
  // changes the later textures.
  uint32_t seed = 100;
  for (const Nav& n : navs) {
    const std::string name = std::string("nav-") + n.name;
    // Must be tested before `large`: this row is marked large but has no drawing function, and it
    // takes no seed.
    if (std::string(n.name) == "vorna-mark")
      webp(
          name, [] { return vorna_mark(365, 384); }, true);
    else if (n.large)
      webp(
          name, [n, s = seed++] { return medallion(n.w, n.h, n.draw, s); }, true);
    else
      webp(
          name, [n] { return glyph(n.w, n.h, n.draw, std::string(n.name) == "more" ? 2.2 : 1.0); }, true);
  }
  png("book", book);
  png("brush", brush_picture);
  webp(
      "scene", [] { return landscape(1920, 1280, false); }, false);
  webp(
      "scene-light", [] { return landscape(1585, 992, true); }, false);
  // The opening trainer's page picture, behind its flat jade-dark page.
  webp(
      "opening-landscape", [] { return landscape(1024, 640, false); }, false);
  webp("a-crest", crest, true);
  webp(
      "a-frame-panel", [] { return frame_atlas(1536, 331, 72, kGold, rgb(92, 68, 30), 1); }, true);
  webp(
      "a-frame-primary", [] { return frame_atlas(1536, 364, 72, rgb(236, 212, 146), rgb(110, 80, 34), 2); }, true);
  webp(
      "a-frame-red", [] { return frame_atlas(1536, 270, 72, rgb(196, 70, 52), rgb(90, 22, 18), 3); }, true);
  webp(
      "a-frame-tile", [] { return frame_atlas(192, 128, 40, kGold, rgb(92, 68, 30), 4); }, true);
  webp("a-marble", marble, false);
  png("footer-frame", footer_frame);
  png("google-auth-logo", auth_logo);
  png("shelf-folder", shelf_folder);
  png("shelf-cover-green", [] { return shelf_cover(rgb(30, 96, 72)); });
  png("shelf-cover-red", [] { return shelf_cover(rgb(140, 44, 36)); });
  png("shelf-cover-blue", [] { return shelf_cover(rgb(40, 70, 120)); });
  png("apple-auth-button-white", [] { return auth_button_face(true); });
  png("apple-auth-button-black", [] { return auth_button_face(false); });
  // The learning home's hero picture per theme and its default book picture.
  webp(
      "learn-course-hero-light", [] { return learn_hero(true); }, false);
  webp(
      "learn-course-hero-dark", [] { return learn_hero(false); }, false);
  webp("learn-book", book, true);

  int failed = 0;
  // A failed file does not stop the others. Each failure is reported by name, and any of them
  // makes the exit code 1.
  for (const Output& o : outs)
    if (!o.write(out / o.name)) {
      std::fprintf(stderr, "[asset-gen-art] không ghi được %s\n", o.name.c_str());
      ++failed;
    }
  std::printf("[asset-gen-art] %zu images -> %s\n", outs.size() - size_t(failed), out.c_str());
  return failed ? 1 : 0;
}
