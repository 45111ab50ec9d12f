/*
 * Draws a square top-down picture of a model and writes it as a PNG. Under the shared model lock,
 * collect walks the root entities and nested groups and instances, turning visible faces into
 * coloured world-space triangles. saveThumbnail then works on that list alone: it fits the x/y
 * bounds into the image, paints the triangles from low to high z over opaque white and hands the
 * pixels to writePng.
 */
#include "platform/sketchup/Thumbnail.h"

#include "platform/sketchup/ModelData.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace su {

namespace {

using namespace detail;

// Holds copies of the corners and colour, not pointers into the model, so it stays usable after
// the lock is released.
struct Triangle {
    SUPoint3D p[3];
    SUColor color;
};

// An untagged element depends on its own flag alone; a tagged one also needs its tag and every
// enclosing folder visible, so one hidden outer folder hides it.
bool shown(const Element& e)
{
    if (e.hidden)
        return false;
    if (!e.layer)
        return true;
    if (!e.layer->visible)
        return false;
    for (const LayerFolder* f = e.layer->folder; f; f = f->parent)
        if (!f->visible)
            return false;
    return true;
}

SUColor colorOf(const Material* m)
{
    if (!m)
        return {200, 200, 200, 255};
    SUColor c = m->color;
    // Opacity replaces the colour's own alpha: 0.5 gives lround(127.5) = 128.
    c.alpha = uint8_t(std::lround(std::clamp(m->opacity, 0.0, 1.0) * 255));
    return c;
}

// Collects world-space triangles; `inherited` paints faces that have no material of their own.
void collect(const Entities& entities, const SUTransformation& world, const Material* inherited,
             std::vector<Triangle>& out, int depth)
{
    // Bounds the recursion; the root is depth 0, so contents nested deeper than 64 levels are left
    // out.
    if (depth > 64)
        return;
    for (const Face* f : entities.faces) {
        if (!shown(*f))
            continue;
        Triangulation t = triangulate(f->outer, f->holes);
        // The triangle indices count through the outer loop and then the holes in order, so the
        // points must be joined in that same order.
        std::vector<SUPoint3D> points = f->outer;
        for (const auto& hole : f->holes)
            points.insert(points.end(), hole.begin(), hole.end());
        SUColor color = colorOf(f->material ? f->material : inherited);
        for (size_t i = 0; i + 2 < t.indices.size(); i += 3) {
            Triangle tri{};
            for (int k = 0; k < 3; ++k)
                tri.p[k] = transformPoint(world, points[t.indices[i + k]]);
            tri.color = color;
            out.push_back(tri);
        }
    }
    // A hidden instance drops its whole subtree. An instance's material replaces the inherited
    // one, so an unpainted face takes that of the nearest painted ancestor.
    for (const auto* list : {&entities.groups, &entities.instances})
        for (const Instance* i : *list)
            if (shown(*i))
                collect(*i->definition->entities, multiply(world, i->transform),
                        i->material ? i->material : inherited, out, depth + 1);
}

} // namespace

bool saveThumbnail(Model model, const std::filesystem::path& path, size_t size)
{
    if (size == 0)
        return false;
    std::vector<Triangle> triangles;
    {
        std::shared_lock lock(modelLock());
        Object* o = liveObject(model.ref().ptr);
        if (!o || o->kind != Kind::Model)
            return false;
        collect(*static_cast<ModelData*>(o)->root, identity(), nullptr, triangles, 0);
    }
    // Every byte starts at 255, so a model without visible faces still gives a white image.
    std::vector<uint8_t> rgba(size * size * 4, 255);
    if (!triangles.empty()) {
        double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
        for (const Triangle& t : triangles)
            for (const SUPoint3D& p : t.p) {
                min_x = std::min(min_x, p.x);
                max_x = std::max(max_x, p.x);
                min_y = std::min(min_y, p.y);
                max_y = std::max(max_y, p.y);
            }
        // The lower bound keeps the scale finite when all points share one x and y.
        double extent = std::max({max_x - min_x, max_y - min_y, 1e-9});
        // The longer side fills 90% of the image and both axes are centred: for size 100 and a 10
        // x 5 model, scale is 9 and the offsets are 5 and 27.5.
        double scale = double(size) * 0.9 / extent;
        double offset_x = (double(size) - (max_x - min_x) * scale) / 2;
        double offset_y = (double(size) - (max_y - min_y) * scale) / 2;
        // Lower faces first, so that what lies on top covers them.
        std::stable_sort(triangles.begin(), triangles.end(), [](const Triangle& a, const Triangle& b) {
            return a.p[0].z + a.p[1].z + a.p[2].z < b.p[0].z + b.p[1].z + b.p[2].z;
        });
        for (const Triangle& t : triangles) {
            double x[3], y[3];
            for (int k = 0; k < 3; ++k) {
                x[k] = offset_x + (t.p[k].x - min_x) * scale;
                y[k] = double(size) - (offset_y + (t.p[k].y - min_y) * scale); // north up
            }
            // Twice the signed area in pixels. Faces seen edge-on, such as vertical walls, come
            // out near zero and are skipped.
            double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
            if (std::abs(area) < 1e-12)
                continue;
            // Clamping the bounding box to the image keeps the pixel index below within rgba.
            int x0 = std::max(0, int(std::floor(std::min({x[0], x[1], x[2]}))));
            int x1 = std::min(int(size) - 1, int(std::ceil(std::max({x[0], x[1], x[2]}))));
            int y0 = std::max(0, int(std::floor(std::min({y[0], y[1], y[2]}))));
            int y1 = std::min(int(size) - 1, int(std::ceil(std::max({y[0], y[1], y[2]}))));
            double a = t.color.alpha / 255.0;
            for (int py = y0; py <= y1; ++py)
                for (int px = x0; px <= x1; ++px) {
                    double cx = px + 0.5, cy = py + 0.5;
                    double w0 = (x[1] - cx) * (y[2] - cy) - (x[2] - cx) * (y[1] - cy);
                    double w1 = (x[2] - cx) * (y[0] - cy) - (x[0] - cx) * (y[2] - cy);
                    double w2 = (x[0] - cx) * (y[1] - cy) - (x[1] - cx) * (y[0] - cy);
                    // The three edge values must share the sign of the area, so triangles of
                    // either winding are filled; zero counts as inside, which leaves no gaps along
                    // shared edges.
                    bool inside =
                        area > 0 ? (w0 >= 0 && w1 >= 0 && w2 >= 0) : (w0 <= 0 && w1 <= 0 && w2 <= 0);
                    if (!inside)
                        continue;
                    uint8_t* d = &rgba[(size_t(py) * size + size_t(px)) * 4];
                    // Blends over what lower triangles left: red 0 with alpha 128 on white gives
                    // 127. The alpha byte is not touched, so the picture stays opaque.
                    d[0] = uint8_t(std::lround(d[0] * (1 - a) + t.color.red * a));
                    d[1] = uint8_t(std::lround(d[1] * (1 - a) + t.color.green * a));
                    d[2] = uint8_t(std::lround(d[2] * (1 - a) + t.color.blue * a));
                }
        }
    }
    return detail::writePng(path.string(), size, size, rgba);
}

} // namespace su
