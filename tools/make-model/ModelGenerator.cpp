/*
 * Turns a command line into Settings and writes the model they describe as JSON text, straight to
 * the stream, without building it in memory. The definitions come first, level by level, and refer
 * to one another and are referred to by name, so definitionName is the one place where names are
 * formed. parseArguments refuses zero counts, and writeModel relies on that: it takes remainders
 * by the numbers of materials and definitions.
 */
#include "tools/make-model/ModelGenerator.h"

#include <cmath>
#include <stdexcept>

namespace makemodel {

namespace {

size_t count(const std::string& option, const std::string& value)
{
    size_t used = 0;
    unsigned long long n = 0;
    try {
        n = std::stoull(value, &used);
    } catch (const std::exception&) {
        // Makes the check below refuse a value that has no digits or is too large.
        used = 0;
    }
    // The whole text must be consumed: "12x" stops at 2 of 3 characters. The minus sign needs its
    // own test because stoull accepts it and wraps the number around.
    if (used != value.size() || value.empty() || value[0] == '-')
        throw std::invalid_argument(option + " needs a whole number, not \"" + value + "\"");
    if (n == 0)
        throw std::invalid_argument(option + " must be at least 1");
    return size_t(n);
}

std::string definitionName(size_t level, size_t index)
{
    return "Part " + std::to_string(level) + "." + std::to_string(index);
}

} // namespace

std::string usage()
{
    return "usage: make-model [--instances N] [--definitions M] [--faces K] [--depth D]\n"
           "                  [--materials C] [--textured] [--output FILE]\n"
           "Writes a model file of N root instances of M component definitions with K faces\n"
           "each; every definition holds an instance of the next level's, D levels deep.\n";
}

Settings parseArguments(const std::vector<std::string>& arguments)
{
    Settings s;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--textured") {
            s.textured = true;
            continue;
        }
        // The name is checked before the value, so an unknown option at the end is reported as
        // unknown and not as lacking a value.
        if (a != "--instances" && a != "--definitions" && a != "--faces" && a != "--depth" &&
            a != "--materials" && a != "--output")
            throw std::invalid_argument("unknown option \"" + a + "\"");
        if (i + 1 == arguments.size())
            throw std::invalid_argument(a + " needs a value");
        // Takes the next argument whatever it looks like and steps past it. A repeated option
        // overwrites the earlier value.
        const std::string& v = arguments[++i];
        if (a == "--output")
            s.output = v;
        else
            (a == "--instances"     ? s.instances
             : a == "--definitions" ? s.definitions
             : a == "--faces"       ? s.faces
             : a == "--depth"       ? s.depth
                                    : s.materials) = count(a, v);
    }
    return s;
}

void writeModel(std::ostream& out, const Settings& s)
{
    // The default of 6 digits would round large coordinates, such as 1234567.5 to 1.23457e+06.
    out.precision(15);
    out << "{\"format\": \"meshferry-sketchup-model\", \"version\": 1,\n\"materials\": [";
    for (size_t m = 0; m < s.materials; ++m) {
        out << (m ? ",\n" : "\n") << "  {\"name\": \"Material " << m << "\", \"color\": ["
            << (40 + 50 * m) % 256 << ", " << (90 + 70 * m) % 256 << ", " << (160 + 30 * m) % 256 << "]";
        if (s.textured)
            out << ", \"texture\": {\"width\": 8, \"height\": 8, \"size\": [24, 24], \"color\": ["
                << (40 + 50 * m) % 256 << ", 128, 128, 255]}";
        out << "}";
    }
    out << "],\n\"definitions\": [";
    // Runs on across definitions: with 5 faces and 4 materials the second definition starts with
    // Material 1.
    size_t face = 0;
    for (size_t level = 1; level <= s.depth; ++level)
        for (size_t d = 0; d < s.definitions; ++d) {
            out << (level == 1 && d == 0 ? "\n" : ",\n") << "  {\"name\": \"" << definitionName(level, d)
                << "\", \"entities\": [";
            // A strip of unit quads along x, one level up per nesting level.
            for (size_t k = 0; k < s.faces; ++k, ++face) {
                double x = double(k) * 1.5, z = double(level - 1);
                out << (k ? ",\n" : "\n") << "    {\"type\": \"face\", \"front\": \"Material "
                    << face % s.materials << "\", \"outer\": [[" << x << ", 0, " << z << "], [" << x + 1
                    << ", 0, " << z << "], [" << x + 1 << ", 1, " << z << "], [" << x << ", 1, " << z
                    << "]]}";
            }
            // Definition d holds definition d of the next level, which is written later in the
            // file. The last level holds none, which ends the nesting.
            if (level < s.depth)
                out << (s.faces ? ",\n" : "\n") << "    {\"type\": \"instance\", \"definition\": \""
                    << definitionName(level + 1, d)
                    << "\", \"transform\": {\"translation\": [0, 2, 0]}}";
            out << "]}";
        }
    out << "],\n\"entities\": [";
    // The smallest square that fits: 7 instances give 3 columns.
    auto columns = size_t(std::ceil(std::sqrt(double(s.instances))));
    // Leaves a gap between neighbours: 5 faces reach to x = 7 and the spacing is 9.5. Rows are 2 *
    // depth + 2 apart, since each nested level shifts by 2 in y: depth 3 reaches to y = 5, and the
    // rows are 8 apart.
    double spacing = double(s.faces) * 1.5 + 2;
    for (size_t i = 0; i < s.instances; ++i)
        out << (i ? ",\n" : "\n") << "  {\"type\": \"instance\", \"definition\": \""
            << definitionName(1, i % s.definitions) << "\", \"name\": \"Instance " << i
            << "\", \"transform\": {\"translation\": [" << double(i % columns) * spacing << ", "
            << double(i / columns) * (2.0 * double(s.depth) + 2) << ", 0]}}";
    out << "]}\n";
}

} // namespace makemodel
