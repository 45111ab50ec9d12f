// make-model: writes a large model file for benchmarks: N instances of M definitions with K faces
// each (or N groups holding the K faces themselves), nested in groups to a given depth, in the
// JSON format of platform/sketchup/README.md.
#include "platform/sketchup/Model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Options {
    long instances = 1000, definitions = 10, faces = 12, depth = 1, materials = 4;
    bool textured = false, check = false, skew = false, groups = false;
    std::string output;
};

const char* kUsage =
    "usage: make-model --output FILE [--instances N] [--definitions M] [--faces K] [--depth D]\n"
    "                  [--materials C] [--textured] [--skew] [--groups] [--check]\n"
    "  N instances (default 1000) of M definitions (10) with K faces each (12), placed in\n"
    "  nested groups D levels deep (1: all in the root), painted with C colour materials (4);\n"
    "  --textured adds a textured material; --skew gives every definition another instance count\n"
    "  (about proportional to M, M-1, ..., 1; needs N >= M(M+1)/2); --groups makes each placed\n"
    "  item a group holding the K faces itself (no definitions); --check reads the file back\n"
    "  and prints its counts.\n";

[[noreturn]] void usage(const std::string& error)
{
    std::cerr << "make-model: " << error << "\n" << kUsage;
    std::exit(2);
}

long positive(const char* text, const char* name)
{
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end || value < 1 || value > 100000000)
        usage(std::string(name) + " needs a whole number from 1 to 100000000");
    return value;
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc)
                usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--output")
            o.output = next();
        else if (a == "--instances")
            o.instances = positive(next(), "--instances");
        else if (a == "--definitions")
            o.definitions = positive(next(), "--definitions");
        else if (a == "--faces")
            o.faces = positive(next(), "--faces");
        else if (a == "--depth")
            o.depth = positive(next(), "--depth");
        else if (a == "--materials")
            o.materials = positive(next(), "--materials");
        else if (a == "--textured")
            o.textured = true;
        else if (a == "--skew")
            o.skew = true;
        else if (a == "--check")
            o.check = true;
        else if (a == "--groups")
            o.groups = true;
        else if (a == "--help") {
            std::cout << kUsage;
            std::exit(0);
        } else
            usage("unknown argument " + a);
    }
    if (o.output.empty())
        usage("--output is required");
    if (o.depth > 16)
        usage("--depth is at most 16");
    if (o.skew && o.instances < o.definitions * (o.definitions + 1) / 2)
        usage("--skew needs at least M(M+1)/2 instances for M definitions");
    return o;
}

// Instances per definition. Even: N/M each, the first N mod M one more. Skewed: definition d gets
// about N (M - d) / (M(M+1)/2), at least one more than definition d + 1, so no two counts tie.
std::vector<long> instanceCounts(const Options& o)
{
    const long m = o.definitions, n = o.instances;
    std::vector<long> counts(size_t(m), n / m);
    long left = n % m;
    if (o.skew) {
        // Whole numbers throughout: n <= 1e8 and n >= W keep n (m - d) far inside 64 bits.
        const long long total_weight = (long long)m * (m + 1) / 2;
        left = n;
        for (long d = 0; d < m; ++d) {
            // floor(n w / W) grows by at least 1 per unit of weight w, since n >= W.
            counts[size_t(d)] = long((long long)n * (m - d) / total_weight);
            left -= counts[size_t(d)];
        }
    }
    // The remainder (less than M) goes one each to the first, largest definitions, which keeps
    // the skewed counts apart.
    for (long d = 0; d < left; ++d)
        ++counts[size_t(d)];
    return counts;
}

class Writer {
public:
    explicit Writer(const Options& o) : m_o(o), m_counts(instanceCounts(o))
    {
        // Children per group, so that depth - 1 levels of groups hold all instances.
        m_branch = o.depth == 1
                       ? o.instances
                       : std::max(2L, long(std::ceil(std::pow(double(o.instances), 1.0 / double(o.depth)))));
    }

    void write(std::ostream& out)
    {
        out << "{\"format\": \"meshferry-sketchup-model\", \"version\": 1,\n\"materials\": [";
        for (long c = 0; c < m_o.materials; ++c)
            out << (c ? ",\n" : "\n") << "  {\"name\": \"Color" << c << "\", \"color\": [" << (c * 67) % 256
                << ", " << (c * 131 + 80) % 256 << ", " << (c * 29 + 160) % 256 << "]}";
        if (m_o.textured)
            out << ",\n  {\"name\": \"Tiles\", \"texture\": {\"name\": \"tiles.jpg\", \"width\": 256, "
                   "\"height\": 256, \"widthInches\": 48, \"heightInches\": 48}}";
        out << "\n],\n\"definitions\": [";
        for (long d = 0; !m_o.groups && d < m_o.definitions; ++d) {
            out << (d ? ",\n" : "\n") << "  {\"name\": \"Part" << d << "\", \"entities\": [";
            faces(out, d);
            out << "\n  ]}";
        }
        out << "\n],\n\"entities\": [";
        long placed = 0;
        level(out, 1, placed, "\n");
        out << "\n]}\n";
    }

private:
    std::string material(long k) const
    {
        if (m_o.textured && k % (m_o.materials + 1) == m_o.materials)
            return "Tiles";
        return "Color" + std::to_string(k % m_o.materials);
    }

    // The K faces of definition d: quads on a grid, lifted a little so that they do not overlap.
    void faces(std::ostream& out, long d) const
    {
        for (long f = 0; f < m_o.faces; ++f) {
            double x = double(f % 8) * 2, y = double(f / 8) * 2, z = double(d % 5);
            out << (f ? ",\n" : "\n") << "    {\"type\": \"face\", \"outer\": [[" << x << ", " << y << ", "
                << z << "], [" << x + 1.5 << ", " << y << ", " << z << "], [" << x + 1.5 << ", " << y + 1.5
                << ", " << z << "], [" << x << ", " << y + 1.5 << ", " << z << "]], \"front\": \""
                << material(f + d) << "\"}";
        }
    }

    // Writes the contents of one collection at nesting `depth` until all instances are placed.
    void level(std::ostream& out, long depth, long& placed, const char* indent)
    {
        bool first = true;
        for (long child = 0; child < m_branch && placed < m_o.instances; ++child) {
            out << (first ? "" : ",") << indent;
            first = false;
            double x = double(child % 32) * 40, y = double(child / 32) * 40;
            if (depth == m_o.depth && m_o.groups) {
                out << "{\"type\": \"group\", \"position\": [" << x << ", " << y << ", 0], \"entities\": [";
                faces(out, placed % m_o.definitions);
                out << "]}";
                ++placed;
            } else if (depth == m_o.depth) {
                out << "{\"type\": \"instance\", \"definition\": \"Part" << nextDefinition()
                    << "\", \"position\": [" << x << ", " << y << ", 0]}";
                ++placed;
            } else {
                out << "{\"type\": \"group\", \"position\": [" << x * 40 << ", " << y * 40
                    << ", 0], \"entities\": [";
                level(out, depth + 1, placed, "\n ");
                out << "]}";
            }
        }
    }

    // The definition of the next instance: round robin over the definitions whose count is not
    // yet placed.
    long nextDefinition()
    {
        const long m = m_o.definitions;
        while (m_counts[size_t(m_next % m)] == 0)
            ++m_next;
        long d = m_next++ % m;
        --m_counts[size_t(d)];
        return d;
    }

    const Options& m_o;
    std::vector<long> m_counts; // instances of each definition still to place
    long m_next = 0;
    long m_branch = 1;
};

} // namespace

int main(int argc, char** argv)
{
    Options o = parse(argc, argv);
    {
        std::ofstream file(o.output, std::ios::binary);
        if (!file)
            usage("can't write " + o.output);
        Writer(o).write(file);
        if (!file.flush())
            usage("can't write " + o.output);
    }
    if (o.check) {
        try {
            su::Model model = su::loadModelFile(o.output);
            size_t total = 0, definitions = 0, groups = 0;
            SUModelGetNumComponentDefinitions(model.ref(), &definitions);
            SUModelGetNumGroupDefinitions(model.ref(), &groups);
            std::vector<SUComponentDefinitionRef> list(definitions);
            SUModelGetComponentDefinitions(model.ref(), definitions, list.data(), &definitions);
            std::set<size_t> distinct;
            for (SUComponentDefinitionRef d : list) {
                size_t used = 0;
                SUComponentDefinitionGetNumUsedInstances(d, &used);
                total += used;
                distinct.insert(used);
            }
            std::cout << "definitions: " << definitions << ", groups: " << groups
                      << ", used instances: " << total << "\n"
                      << "distinct instance counts: " << distinct.size() << " of " << definitions << "\n";
            model.release();
        } catch (const std::exception& e) {
            std::cerr << "make-model: " << e.what() << "\n";
            return 1;
        }
    }
    return 0;
}
