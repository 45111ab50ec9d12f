// Ear clipping of planar faces with holes. Holes are joined to the outer loop by bridges to the
// nearest visible vertex; the joined loop is then clipped ear by ear in the face's plane.
#include "platform/sketchup/ModelData.h"

#include <algorithm>
#include <cmath>
#include <list>

namespace su::detail {

namespace {

struct Point2D {
    double x, y;
};

double cross(Point2D o, Point2D a, Point2D b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

double signedArea(const std::vector<Point2D>& pts, const std::vector<size_t>& loop)
{
    double area = 0;
    for (size_t i = 0; i < loop.size(); ++i) {
        Point2D a = pts[loop[i]], b = pts[loop[(i + 1) % loop.size()]];
        area += a.x * b.y - b.x * a.y;
    }
    return area * 0.5;
}

bool same(Point2D a, Point2D b, double eps)
{
    return std::abs(a.x - b.x) <= eps && std::abs(a.y - b.y) <= eps;
}

// Proper crossing of segments ab and cd (touching at end points does not count).
bool segmentsCross(Point2D a, Point2D b, Point2D c, Point2D d, double eps)
{
    double d1 = cross(a, b, c), d2 = cross(a, b, d), d3 = cross(c, d, a), d4 = cross(c, d, b);
    return ((d1 > eps && d2 < -eps) || (d1 < -eps && d2 > eps)) &&
           ((d3 > eps && d4 < -eps) || (d3 < -eps && d4 > eps));
}

bool inTriangle(Point2D p, Point2D a, Point2D b, Point2D c, double eps)
{
    return cross(a, b, p) >= -eps && cross(b, c, p) >= -eps && cross(c, a, p) >= -eps;
}

} // namespace

Triangulation triangulate(const std::vector<SUPoint3D>& outer,
                          const std::vector<std::vector<SUPoint3D>>& holes)
{
    Triangulation result;
    if (outer.size() < 3)
        return result;

    // Newell's normal follows the outer loop's orientation: the loop is counter-clockwise seen
    // from the side it points to.
    double nx = 0, ny = 0, nz = 0;
    for (size_t i = 0; i < outer.size(); ++i) {
        const SUPoint3D& a = outer[i];
        const SUPoint3D& b = outer[(i + 1) % outer.size()];
        nx += (a.y - b.y) * (a.z + b.z);
        ny += (a.z - b.z) * (a.x + b.x);
        nz += (a.x - b.x) * (a.y + b.y);
    }
    double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (length < 1e-12)
        return result;
    SUVector3D n{nx / length, ny / length, nz / length};
    result.normal = n;

    // (u, v, n) right-handed, so loops counter-clockwise seen from the front stay so in 2D.
    SUVector3D u = std::abs(n.x) < 0.9 ? SUVector3D{0, n.z, -n.y} : SUVector3D{-n.z, 0, n.x};
    double ul = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    u = {u.x / ul, u.y / ul, u.z / ul};
    SUVector3D v{n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};

    std::vector<Point2D> pts;
    double extent = 0;
    auto add = [&](const SUPoint3D& p) {
        Point2D q{p.x * u.x + p.y * u.y + p.z * u.z, p.x * v.x + p.y * v.y + p.z * v.z};
        extent = std::max({extent, std::abs(q.x), std::abs(q.y)});
        pts.push_back(q);
    };
    for (const auto& p : outer)
        add(p);
    std::vector<std::vector<size_t>> hole_loops;
    // Points of degenerate holes still count as vertices: numbering follows the caller's.
    for (const auto& hole : holes) {
        std::vector<size_t> loop;
        for (const auto& p : hole) {
            loop.push_back(pts.size());
            add(p);
        }
        if (loop.size() >= 3)
            hole_loops.push_back(std::move(loop));
    }
    const double eps = 1e-12 * std::max(1.0, extent * extent);

    std::vector<size_t> polygon(outer.size());
    for (size_t i = 0; i < outer.size(); ++i)
        polygon[i] = i;
    if (signedArea(pts, polygon) < 0)
        std::reverse(polygon.begin(), polygon.end());
    for (auto& loop : hole_loops)
        if (signedArea(pts, loop) > 0)
            std::reverse(loop.begin(), loop.end());

    // Bridge holes, rightmost first, each to the nearest vertex that it sees.
    std::sort(hole_loops.begin(), hole_loops.end(), [&](const auto& a, const auto& b) {
        auto max_x = [&](const std::vector<size_t>& l) {
            double m = -1e300;
            for (size_t i : l)
                m = std::max(m, pts[i].x);
            return m;
        };
        return max_x(a) > max_x(b);
    });
    for (size_t h = 0; h < hole_loops.size(); ++h) {
        const auto& loop = hole_loops[h];
        size_t start = 0;
        for (size_t i = 1; i < loop.size(); ++i)
            if (pts[loop[i]].x > pts[loop[start]].x)
                start = i;
        Point2D m = pts[loop[start]];
        auto blocked = [&](Point2D a, Point2D b) {
            auto crosses_loop = [&](const std::vector<size_t>& l) {
                for (size_t i = 0; i < l.size(); ++i)
                    if (segmentsCross(a, b, pts[l[i]], pts[l[(i + 1) % l.size()]], eps))
                        return true;
                return false;
            };
            if (crosses_loop(polygon))
                return true;
            for (size_t other = h; other < hole_loops.size(); ++other)
                if (crosses_loop(hole_loops[other]))
                    return true;
            return false;
        };
        size_t best = polygon.size();
        double best_distance = 1e300;
        for (size_t i = 0; i < polygon.size(); ++i) {
            Point2D p = pts[polygon[i]];
            double d = (p.x - m.x) * (p.x - m.x) + (p.y - m.y) * (p.y - m.y);
            if (d >= best_distance || blocked(m, p))
                continue;
            // The bridge must leave the vertex into the polygon's inside.
            Point2D prev = pts[polygon[(i + polygon.size() - 1) % polygon.size()]];
            Point2D next = pts[polygon[(i + 1) % polygon.size()]];
            bool convex = cross(prev, p, next) >= 0;
            bool inside = convex ? (cross(prev, p, m) >= -eps && cross(p, next, m) >= -eps)
                                 : !(cross(prev, p, m) < -eps && cross(p, next, m) < -eps);
            if (!inside)
                continue;
            best = i;
            best_distance = d;
        }
        if (best == polygon.size())
            continue; // a hole outside the face or overlapping it: left out
        std::vector<size_t> joined(polygon.begin(), polygon.begin() + best + 1);
        for (size_t k = 0; k <= loop.size(); ++k)
            joined.push_back(loop[(start + k) % loop.size()]);
        joined.insert(joined.end(), polygon.begin() + best, polygon.end());
        polygon = std::move(joined);
    }

    // Ear clipping.
    std::list<size_t> ring(polygon.begin(), polygon.end());
    auto next_of = [&](std::list<size_t>::iterator it) { return ++it == ring.end() ? ring.begin() : it; };
    auto prev_of = [&](std::list<size_t>::iterator it) { return it == ring.begin() ? --ring.end() : --it; };
    auto is_ear = [&](std::list<size_t>::iterator it) {
        size_t ia = *prev_of(it), ib = *it, ic = *next_of(it);
        Point2D a = pts[ia], b = pts[ib], c = pts[ic];
        if (cross(a, b, c) <= eps)
            return false;
        for (size_t k : ring) {
            if (k == ia || k == ib || k == ic)
                continue;
            Point2D p = pts[k];
            if (same(p, a, 0) || same(p, b, 0) || same(p, c, 0))
                continue;
            if (inTriangle(p, a, b, c, eps))
                return false;
        }
        return true;
    };
    auto it = ring.begin();
    size_t since_last_clip = 0;
    while (ring.size() > 3) {
        if (is_ear(it)) {
            result.indices.insert(result.indices.end(), {*prev_of(it), *it, *next_of(it)});
            auto after = ring.erase(it);
            // The vertex before the clipped one may have become an ear.
            it = prev_of(after == ring.end() ? ring.begin() : after);
            since_last_clip = 0;
            continue;
        }
        it = next_of(it);
        if (++since_last_clip > ring.size()) {
            // No ear: drop a straight or spiked vertex, which covers no area; failing that,
            // clip the first convex vertex so that the loop always ends.
            auto drop = ring.end();
            for (auto k = ring.begin(); k != ring.end() && drop == ring.end(); ++k)
                if (std::abs(cross(pts[*prev_of(k)], pts[*k], pts[*next_of(k)])) <= eps)
                    drop = k;
            if (drop == ring.end()) {
                for (auto k = ring.begin(); k != ring.end() && drop == ring.end(); ++k)
                    if (cross(pts[*prev_of(k)], pts[*k], pts[*next_of(k)]) > eps)
                        drop = k;
                if (drop == ring.end())
                    break;
                result.indices.insert(result.indices.end(), {*prev_of(drop), *drop, *next_of(drop)});
            }
            ring.erase(drop);
            it = ring.begin();
            since_last_clip = 0;
        }
    }
    if (ring.size() == 3) {
        auto a = ring.begin();
        auto b = std::next(a), c = std::next(b);
        if (cross(pts[*a], pts[*b], pts[*c]) > eps)
            result.indices.insert(result.indices.end(), {*a, *b, *c});
    }
    return result;
}

} // namespace su::detail
