// make-model: writes a large model file for benchmarks: N instances of M definitions with K faces
// each (or N groups holding the K faces themselves), nested in groups to a given depth, in the
// JSON format of platform/sketchup/README.md.
#include "platform/sketchup/Model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

struct Options {
    long instances = 1000, definitions = 10, faces = 12, depth = 1, materials = 4;
    bool textured = false, check = false, groups = false;
    std::string output;
};

const char* kUsage =
    "usage: make-model --output FILE [--instances N] [--definitions M] [--faces K] [--depth D]\n"
    "                  [--materials C] [--textured] [--groups] [--check]\n"
    "  N instances (default 1000) of M definitions (10) with K faces each (12), placed in\n"
    "  nested groups D levels deep (1: all in the root), painted with C colour materials (4);\n"
    "  --textured adds a textured material, --groups makes each placed item a group holding the\n"
    "  K faces itself (no definitions), --check reads the file back and prints its counts.\n";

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
    return o;
}

class Writer {
public:
    explicit Writer(const Options& o) : m_o(o)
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
                out << "{\"type\": \"instance\", \"definition\": \"Part" << placed % m_o.definitions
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

    const Options& m_o;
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
            for (SUComponentDefinitionRef d : list) {
                size_t used = 0;
                SUComponentDefinitionGetNumUsedInstances(d, &used);
                total += used;
            }
            std::cout << "definitions: " << definitions << ", groups: " << groups
                      << ", used instances: " << total << "\n";
            model.release();
        } catch (const std::exception& e) {
            std::cerr << "make-model: " << e.what() << "\n";
            return 1;
        }
    }
    return 0;
}
