// Model files: a JSON format of our own (README.md, "Model files"), read with POCO JSON.
#include "platform/sketchup/ModelData.h"

#include "platform/os/DebugOutput.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace su {

namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Array;
using Poco::JSON::Object;

constexpr const char* kFormat = "meshferry-sketchup-model";

// Turns one parsed JSON tree into a Model. The readers run in a fixed order, and each fills a name
// table that later readers look names up in. One Loader serves one load, since the tables and the
// model stay in its fields afterwards.
class Loader {
public:
    // The folder is taken from the file's path and is the base for image names, so a bare
    // "house.json" gives an empty folder and images resolve against the working directory.
    explicit Loader(const std::filesystem::path& file) : m_file(file), m_folder(file.parent_path()) {}

    // The shape, format and version checks come before Model::create(), so failures there have no
    // model to clean up. From creation on, any exception passes through the catch block below.
    Model load(std::istream& stream)
    {
        Var root;
        try {
            root = Poco::JSON::Parser().parse(stream);
        } catch (const Poco::Exception& e) {
            // Parser errors are rethrown as std::runtime_error with the file's name, so callers
            // see the same exception type as for a bad field.
            throw std::runtime_error(m_file.string() + ": malformed JSON: " + e.displayText());
        }
        Object::Ptr top = object(root, "the file");
        keys(top, "the file",
             {"format", "version", "materials", "tagFolders", "tags", "definitions", "entities", "selection",
              "activePath", "editTransform"});
        // The format is checked before the version, because a version number means nothing in a
        // file of another kind.
        if (text(top, "format", "the file") != kFormat)
            fail("the file", std::string("\"format\" must be \"") + kFormat + "\"");
        if (number(top, "version", "the file") != 1)
            fail("the file", "unsupported \"version\" (this reader knows 1)");

        m_model = Model::create();
        try {
            // This must precede readAll, since the builder starts to generate ids as soon as the
            // first object is added.
            reserveExplicitIds(root);
            readAll(top);
        } catch (...) {
            // Releases the half-built model before the error goes on, whatever its type. The
            // rethrow keeps the original exception and its message.
            m_model.release();
            throw;
        }
        return m_model;
    }

private:
    // Ids the builder generates for objects read earlier must not take ids that later objects
    // name, so generation starts above every explicit id of the file.
    void reserveExplicitIds(const Var& root)
    {
        int64_t max_id = 0, max_persistent_id = 0;
        // A std::function is used because the lambda calls itself by name. It walks the whole tree
        // before most of it has been checked, so it must accept a value of any type under any key
        // and leave complaints to the readers.
        std::function<void(const Var&)> scan = [&](const Var& v) {
            if (v.type() == typeid(Array::Ptr)) {
                for (const Var& item : *v.extract<Array::Ptr>())
                    scan(item);
            } else if (v.type() == typeid(Object::Ptr)) {
                for (const auto& [key, value] : *v.extract<Object::Ptr>()) {
                    // Booleans are excluded by name because they also count as integers here, and
                    // "id": true would otherwise be taken as 1. Strings and fractions are passed
                    // over too and meet their error in ids().
                    if ((key == "id" || key == "persistentId") && value.isInteger() && !value.isBoolean()) {
                        try {
                            int64_t n = value.convert<int64_t>();
                            (key == "id" ? max_id : max_persistent_id) =
                                std::max(key == "id" ? max_id : max_persistent_id, n);
                        } catch (const Poco::Exception&) {
                            // Out of range: reported where the id is read.
                        }
                    }
                    // Descends into the values of id fields as well, which is harmless for plain
                    // numbers and keeps the walk uniform.
                    scan(value);
                }
            }
        };
        scan(root);
        // The lock is taken after the scan and held only while the counters change. It is released
        // on return, before any builder call is made.
        std::unique_lock lock(detail::modelLock());
        auto* data = static_cast<detail::ModelData*>(m_model.ref().ptr);
        // The guard keeps max_id + 1 within 32 bits. With explicit ids 5 and 40, generation starts
        // at 41, or higher if next_id is already past that. std::max means the counter never moves
        // backwards.
        if (max_id < INT32_MAX)
            data->next_id = int32_t(std::max<int64_t>(data->next_id, max_id + 1));
        // The same rule for the 64-bit counter, where adding 1 to INT64_MAX would overflow.
        if (max_persistent_id < INT64_MAX)
            data->next_persistent_id = std::max(data->next_persistent_id, max_persistent_id + 1);
    }

    // Builds messages such as "house.json: entities[2].outer: must be an array". Being
    // [[noreturn]], it lets the checks below go on without an else branch.
    [[noreturn]] void fail(const std::string& where, const std::string& what) const
    {
        throw std::runtime_error(m_file.string() + ": " + where + ": " + what);
    }

    // Runs a builder call, naming the element when the builder rejects it.
    template <class F>
    auto build(const std::string& where, F&& f)
    {
        try {
            return f();
        } catch (const std::invalid_argument& e) {
            fail(where, e.what());
        }
    }

    // Checks the held type before extract, which throws a Poco exception on a mismatch. An
    // explicit null fails here too, so "absent" and "null" are not the same to this reader.
    Object::Ptr object(const Var& v, const std::string& where) const
    {
        if (v.type() != typeid(Object::Ptr))
            fail(where, "must be an object");
        return v.extract<Object::Ptr>();
    }

    Array::Ptr array(const Var& v, const std::string& where) const
    {
        if (v.type() != typeid(Array::Ptr))
            fail(where, "must be an array");
        return v.extract<Array::Ptr>();
    }

    // Makes a misspelt optional field an error instead of a silently used default: "hole" on a
    // face is reported, not ignored. A field newly read from an object must also be added to that
    // object's list, or files that use it are rejected.
    void keys(const Object::Ptr& o, const std::string& where, std::set<std::string> allowed) const
    {
        for (const std::string& name : o->getNames())
            if (!allowed.count(name))
                fail(where, "unknown field \"" + name + "\"");
    }

    // The has() test is needed because Object::get gives an empty value for a missing key, which
    // would later show up as a wrong type instead of a missing field.
    Var field(const Object::Ptr& o, const std::string& key, const std::string& where) const
    {
        if (!o->has(key))
            fail(where, "missing \"" + key + "\"");
        return o->get(key);
    }

    // Without a fallback the key is required. The fallback covers only a missing key; a key that
    // is present with a number or null still fails.
    std::string text(const Object::Ptr& o, const std::string& key, const std::string& where,
                     std::optional<std::string> fallback = std::nullopt) const
    {
        if (!o->has(key) && fallback)
            return *fallback;
        Var v = field(o, key, where);
        if (!v.isString())
            fail(where, "\"" + key + "\" must be a string");
        return v.extract<std::string>();
    }

    // Every number that ends up in the model as a double goes through here, so coordinates, sizes
    // and opacities are known to be finite. Booleans are refused, or true would convert to 1.
    double toNumber(const Var& v, const std::string& where) const
    {
        if (!v.isNumeric() || v.isBoolean())
            fail(where, "must be a number");
        double d = v.convert<double>();
        if (!std::isfinite(d))
            fail(where, "must be a finite number");
        return d;
    }

    double number(const Object::Ptr& o, const std::string& key, const std::string& where,
                  std::optional<double> fallback = std::nullopt) const
    {
        if (!o->has(key) && fallback)
            return *fallback;
        // The key is added to the location here, so the message reads "materials[0].opacity: must
        // be a number".
        return toNumber(field(o, key, where), where + "." + key);
    }

    int64_t integer(const Object::Ptr& o, const std::string& key, const std::string& where) const
    {
        double d = number(o, key, where);
        // Numbers travel as double, so 3.0 is accepted as 3 and 3.5 is refused. The bound 9.0e15
        // lies just under 2^53 (about 9.007e15), below which a double holds each integer exactly,
        // so the cast loses nothing.
        if (d != std::floor(d) || std::abs(d) > 9.0e15)
            fail(where, "\"" + key + "\" must be an integer");
        return int64_t(d);
    }

    // Used for pixel sizes. The fallback is returned without a range check, so a caller must pass
    // a sensible one.
    size_t count(const Object::Ptr& o, const std::string& key, const std::string& where,
                 size_t fallback) const
    {
        if (!o->has(key))
            return fallback;
        int64_t n = integer(o, key, where);
        if (n < 1 || n > (1 << 16))
            fail(where, "\"" + key + "\" must be between 1 and 65536");
        return size_t(n);
    }

    bool flag(const Object::Ptr& o, const std::string& key, const std::string& where, bool fallback) const
    {
        if (!o->has(key))
            return fallback;
        Var v = o->get(key);
        // Accepts only JSON true and false. Without the check, convert would also turn values such
        // as 1 into a flag.
        if (!v.isBoolean())
            fail(where, "\"" + key + "\" must be true or false");
        return v.convert<bool>();
    }

    // Requires exactly n entries, so callers may index the result up to n - 1 without a check of
    // their own. Each entry's error names its index, as in "entities[0].position[2]".
    std::vector<double> numbers(const Var& v, size_t n, const std::string& where) const
    {
        Array::Ptr a = array(v, where);
        if (a->size() != n)
            fail(where, "must hold " + std::to_string(n) + " numbers");
        std::vector<double> out;
        for (size_t i = 0; i < n; ++i)
            out.push_back(toNumber(a->get(unsigned(i)), where + "[" + std::to_string(i) + "]"));
        return out;
    }

    SUPoint3D point(const Var& v, const std::string& where) const
    {
        auto p = numbers(v, 3, where);
        return {p[0], p[1], p[2]};
    }

    // Reads a list of points in file order. Neither the number of points nor their geometry is
    // checked here; an empty array gives an empty loop, which goes on to the builder.
    std::vector<SUPoint3D> loop(const Var& v, const std::string& where) const
    {
        Array::Ptr a = array(v, where);
        std::vector<SUPoint3D> out;
        for (unsigned i = 0; i < a->size(); ++i)
            out.push_back(point(a->get(i), where + "[" + std::to_string(i) + "]"));
        return out;
    }

    Ids ids(const Object::Ptr& o, const std::string& where) const
    {
        Ids result;
        if (o->has("id")) {
            int64_t id = integer(o, "id", where);
            // The range is tested on the 64-bit value before the cast, since narrowing first would
            // fold a large id onto another, smaller one.
            if (id < INT32_MIN || id > INT32_MAX)
                fail(where, "\"id\" must fit in 32 bits");
            result.id = int32_t(id);
        }
        // Only the limit in integer() applies to persistent ids, so they may go well beyond 32
        // bits. A field that is absent leaves the default of Ids in place.
        if (o->has("persistentId"))
            result.persistent_id = integer(o, "persistentId", where);
        return result;
    }

    // "transform": 16 numbers in SketchUp's layout, or "position": a translation.
    SUTransformation placement(const Object::Ptr& o, const std::string& where) const
    {
        // Refusing both keeps the result from depending on an unstated order of precedence between
        // them.
        if (o->has("transform") && o->has("position"))
            fail(where, "give \"transform\" or \"position\", not both");
        if (o->has("transform")) {
            auto v = numbers(o->get("transform"), 16, where + ".transform");
            SUTransformation t{};
            // The 16 values are copied in file order with no transposition, so the file must
            // already use the layout of SUTransformation.
            std::copy(v.begin(), v.end(), t.values);
            return t;
        }
        if (o->has("position")) {
            SUPoint3D p = point(o->get("position"), where + ".position");
            return translation(p.x, p.y, p.z);
        }
        // With neither field given, the object sits at the origin of its container, unrotated and
        // unscaled.
        return identity();
    }

    std::filesystem::path beside(const std::string& name, const std::string& where) const
    {
        // Image files lie beside the model file (or below its folder); a model file cannot
        // name other files of the machine.
        std::filesystem::path relative(name);
        // has_root_path() also catches Windows forms that are not fully absolute, such as
        // "C:a.png", since a path with a drive would replace m_folder in the join below.
        bool escapes = relative.empty() || relative.has_root_path();
        // The test is made on each path component, so "a/../b.png" is refused even though it would
        // end up inside the folder, while a name like "a..b.png" is allowed.
        for (const auto& part : relative)
            escapes = escapes || part == "..";
        if (escapes)
            fail(where, "image file \"" + name + "\" must lie beside the model file");
        std::filesystem::path path = m_folder / relative;
        std::error_code error;
        // The error_code overload returns false instead of throwing, so a path that can't be
        // examined is reported as missing, with the element's location. A directory fails here as
        // well.
        if (!std::filesystem::is_regular_file(path, error))
            fail(where, "image file " + path.string() + " is missing");
        return path;
    }

    // Decides by the extension alone, in any letter case; the contents are not looked at. The cast
    // to unsigned char is needed because tolower is undefined for negative char values.
    static bool isPng(const std::filesystem::path& path)
    {
        std::string ext = path.extension().string();
        for (char& c : ext)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return ext == ".png";
    }

    // Pixels of a PNG file beside the model; false for other formats.
    bool pixels(const std::filesystem::path& path, size_t& width, size_t& height, std::vector<uint8_t>& rgba,
                const std::string& where) const
    {
        if (!isPng(path))
            return false;
        if (!detail::readPng(path.string(), width, height, rgba))
            fail(where, "can't read the PNG file " + path.string());
        return true;
    }

    // A texture may come from a PNG, from another image file with its size stated, or from a name
    // and size with no file at all. In the last two cases the rgba data stays unfilled.
    TextureSpec texture(const Var& v, const std::string& where) const
    {
        Object::Ptr o = object(v, where);
        keys(o, where, {"file", "name", "width", "height", "widthInches", "heightInches", "useAlpha"});
        TextureSpec spec;
        bool sized = false;
        if (o->has("file")) {
            std::string file = text(o, "file", where);
            std::filesystem::path path = beside(file, where);
            spec.source_path = path.string();
            spec.file_name = path.filename().string(); // a bare name, as texture names are
            sized = pixels(path, spec.width, spec.height, spec.rgba, where);
        }
        // An explicit "name" wins over the file's own name. For "images/brick.png" without "name",
        // file_name is "brick.png" while source_path keeps the full path.
        spec.file_name = text(o, "name", where, spec.file_name);
        if (!sized && (!o->has("width") || !o->has("height")))
            fail(where, "\"width\" and \"height\" are needed without a PNG file");
        // The stated size is used only when no PNG gave one. With a PNG, the decoded size stands
        // and "width" and "height" in the file have no effect.
        if (!sized) {
            spec.width = count(o, "width", where, 1);
            spec.height = count(o, "height", where, 1);
        }
        // Without a size in inches, one pixel counts as one inch: a 512 by 256 image gets 512 by
        // 256 inches. This has to follow the lines that settle the pixel size.
        spec.width_inches = number(o, "widthInches", where, double(spec.width));
        spec.height_inches = number(o, "heightInches", where, double(spec.height));
        if (spec.width_inches <= 0 || spec.height_inches <= 0)
            fail(where, "texture sizes in inches must be positive");
        spec.use_alpha = flag(o, "useAlpha", where, false);
        return spec;
    }

    // The style pointer serves two ends: it receives the result, and being non-null it permits the
    // "style" field. Channels passed nullptr reject "style" as an unknown field. If "style" is
    // absent, the target keeps its earlier value.
    MaterialChannel channel(const Object::Ptr& o, const std::string& key, const std::string& where,
                            SUMaterialNormalMapStyle* style) const
    {
        MaterialChannel c;
        if (!o->has(key))
            return c;
        std::string at = where + "." + key;
        Object::Ptr ch = object(o->get(key), at);
        if (style)
            keys(ch, at, {"enabled", "value", "texture", "style"});
        else
            keys(ch, at, {"enabled", "value", "texture"});
        // A channel that is written in the file is enabled unless it says otherwise, so an empty
        // object {} gives an enabled channel with value 0. Leaving the channel out gives a default
        // MaterialChannel instead.
        c.enabled = flag(ch, "enabled", at, true);
        c.value = number(ch, "value", at, 0.0);
        if (ch->has("texture"))
            c.texture = texture(ch->get("texture"), at + ".texture");
        if (style && ch->has("style")) {
            std::string s = text(ch, "style", at);
            if (s != "opengl" && s != "directx")
                fail(at, "\"style\" must be \"opengl\" or \"directx\"");
            *style = s == "opengl" ? SUMaterialNormalMapStyle_OpenGL : SUMaterialNormalMapStyle_DirectX;
        }
        return c;
    }

    void readMaterials(const Object::Ptr& top)
    {
        if (!top->has("materials"))
            return;
        Array::Ptr list = array(top->get("materials"), "materials");
        for (unsigned i = 0; i < list->size(); ++i) {
            std::string where = "materials[" + std::to_string(i) + "]";
            Object::Ptr o = object(list->get(i), where);
            keys(o, where,
                 {"name", "color", "opacity", "texture", "colorized", "listed", "workflow", "metallic",
                  "roughness", "normal", "ao", "id", "persistentId"});
            MaterialSpec spec;
            spec.name = text(o, "name", where);
            // Faces and instances refer to materials by name, so a repeated name would make those
            // references ambiguous.
            if (m_materials.count(spec.name))
                fail(where, "a second material named \"" + spec.name + "\"");
            if (o->has("color")) {
                Array::Ptr c = array(o->get("color"), where + ".color");
                if (c->size() != 3 && c->size() != 4)
                    fail(where + ".color", "must hold 3 or 4 numbers from 0 to 255");
                // Alpha starts at 255, so [200, 100, 50] becomes an opaque (200, 100, 50, 255),
                // and a fourth number replaces it.
                uint8_t rgba[4] = {0, 0, 0, 255};
                for (unsigned k = 0; k < c->size(); ++k) {
                    double value = toNumber(c->get(k), where + ".color");
                    // Range and wholeness are checked before the cast to uint8_t, which would
                    // otherwise cut 127.5 to 127 without notice.
                    if (value < 0 || value > 255 || value != std::floor(value))
                        fail(where + ".color", "must hold 3 or 4 numbers from 0 to 255");
                    rgba[k] = uint8_t(value);
                }
                spec.color = {rgba[0], rgba[1], rgba[2], rgba[3]};
            }
            spec.opacity = number(o, "opacity", where, 1.0);
            if (spec.opacity < 0 || spec.opacity > 1)
                fail(where, "\"opacity\" must be between 0 and 1");
            if (o->has("texture"))
                spec.texture = texture(o->get("texture"), where + ".texture");
            spec.colorized = flag(o, "colorized", where, false);
            spec.listed = flag(o, "listed", where, true);
            std::string workflow = text(o, "workflow", where, std::string("classic"));
            if (workflow != "classic" && workflow != "metalRoughness")
                fail(where, "\"workflow\" must be \"classic\" or \"metalRoughness\"");
            spec.workflow =
                workflow == "classic" ? SUMaterialWorkflow_Classic : SUMaterialWorkflow_PBRMetallicRoughness;
            spec.metallic = channel(o, "metallic", where, nullptr);
            spec.roughness = channel(o, "roughness", where, nullptr);
            spec.normal = channel(o, "normal", where, &spec.normal_style);
            spec.ao = channel(o, "ao", where, nullptr);
            spec.ids = ids(o, where);
            m_materials[spec.name] = build(where, [&] { return m_model.addMaterial(spec); });
        }
    }

    // Folders come first because tags refer to them by name.
    void readTags(const Object::Ptr& top)
    {
        if (top->has("tagFolders")) {
            Array::Ptr list = array(top->get("tagFolders"), "tagFolders");
            for (unsigned i = 0; i < list->size(); ++i) {
                std::string where = "tagFolders[" + std::to_string(i) + "]";
                Object::Ptr o = object(list->get(i), where);
                keys(o, where, {"name", "visible", "parent", "id", "persistentId"});
                std::string name = text(o, "name", where);
                if (m_folders.count(name))
                    fail(where, "a second tag folder named \"" + name + "\"");
                SULayerFolderRef parent{};
                // The lookup sees only folders already added, so a parent must be listed before
                // its children. This also means that a folder can't name itself or form a cycle.
                if (o->has("parent"))
                    parent = lookup(m_folders, text(o, "parent", where), where, "tag folder");
                m_folders[name] = build(where, [&] {
                    return m_model.addLayerFolder(name, flag(o, "visible", where, true), parent,
                                                  ids(o, where));
                });
            }
        }
        // The model's built-in layer is entered before the file's tags are read, so entities can
        // use the tag "Layer0" even if the file doesn't list it.
        m_tags["Layer0"] = m_model.layer0();
        if (top->has("tags")) {
            Array::Ptr list = array(top->get("tags"), "tags");
            for (unsigned i = 0; i < list->size(); ++i) {
                std::string where = "tags[" + std::to_string(i) + "]";
                Object::Ptr o = object(list->get(i), where);
                keys(o, where, {"name", "visible", "folder", "id", "persistentId"});
                std::string name = text(o, "name", where);
                bool visible = flag(o, "visible", where, true);
                // A "Layer0" entry adjusts the existing layer instead of adding a second one. It
                // must be handled before the duplicate test, which would reject it because the
                // name is already in the table.
                if (name == "Layer0") {
                    if (o->has("folder") || o->has("id") || o->has("persistentId"))
                        fail(where, "\"Layer0\" takes only \"visible\"");
                    build(where, [&] {
                        m_model.setLayerVisible(m_model.layer0(), visible);
                        return 0;
                    });
                    continue;
                }
                if (m_tags.count(name))
                    fail(where, "a second tag named \"" + name + "\"");
                SULayerFolderRef folder{};
                if (o->has("folder"))
                    folder = lookup(m_folders, text(o, "folder", where), where, "tag folder");
                m_tags[name] =
                    build(where, [&] { return m_model.addLayer(name, visible, folder, ids(o, where)); });
            }
        }
    }

    // The shared lookup for the name tables. "what" is only the word used in the error, as in:
    // unknown tag "Walls". The returned ref is a copy of the table's entry.
    template <class Ref>
    Ref lookup(const std::map<std::string, Ref>& table, const std::string& name, const std::string& where,
               const char* what) const
    {
        auto it = table.find(name);
        if (it == table.end())
            fail(where, std::string("unknown ") + what + " \"" + name + "\"");
        return it->second;
    }

    // A missing key is not an error and yields an empty ref, which leaves the choice to the
    // builder. A name that is given but not known does fail.
    SUMaterialRef materialOf(const Object::Ptr& o, const std::string& key, const std::string& where) const
    {
        return o->has(key) ? lookup(m_materials, text(o, key, where), where, "material") : SUMaterialRef{};
    }

    SULayerRef tagOf(const Object::Ptr& o, const std::string& where) const
    {
        return o->has("tag") ? lookup(m_tags, text(o, "tag", where), where, "tag") : SULayerRef{};
    }

    // Shared by listed definitions and by the "definition" objects of groups and images. The name
    // is optional here. Groups and images don't allow "alwaysFacesCamera" in their key lists, so
    // it is false for them.
    DefinitionSpec definitionSpec(const Object::Ptr& o, const std::string& where) const
    {
        DefinitionSpec spec;
        spec.name = text(o, "name", where, std::string());
        spec.guid = text(o, "guid", where, std::string());
        spec.always_faces_camera = flag(o, "alwaysFacesCamera", where, false);
        spec.ids = ids(o, where);
        return spec;
    }

    void attributes(SUEntityRef entity, const Object::Ptr& o, const std::string& where)
    {
        if (!o->has("attributes"))
            return;
        Array::Ptr list = array(o->get("attributes"), where + ".attributes");
        for (unsigned i = 0; i < list->size(); ++i) {
            Var v = list->get(i);
            if (!v.isString())
                fail(where + ".attributes", "must hold dictionary names");
            // Only dictionary names are read; the format carries no keys or values for them.
            build(where, [&] { return m_model.addAttributeDictionary(entity, v.extract<std::string>()); });
        }
    }

    std::vector<STQ> uv(const Object::Ptr& o, const std::string& key, const std::string& where) const
    {
        std::vector<STQ> out;
        // An empty result stands for "no coordinates given". The count is not compared with the
        // number of points in the loop at this stage.
        if (!o->has(key))
            return out;
        Array::Ptr list = array(o->get(key), where + "." + key);
        for (unsigned i = 0; i < list->size(); ++i) {
            std::string at = where + "." + key + "[" + std::to_string(i) + "]";
            Array::Ptr c = array(list->get(i), at);
            if (c->size() != 2 && c->size() != 3)
                fail(at, "must hold s, t and optionally q");
            STQ stq;
            stq.s = toNumber(c->get(0), at);
            stq.t = toNumber(c->get(1), at);
            // With two numbers, q keeps the default that STQ gives it.
            if (c->size() == 3)
                stq.q = toNumber(c->get(2), at);
            out.push_back(stq);
        }
        return out;
    }

    // Calls readEntity, which calls back here for the contents of groups, so the recursion is as
    // deep as the file's nesting. The location grows with it, as in "entities[0].entities[3]".
    void readEntities(SUEntitiesRef where, const Var& v, const std::string& at)
    {
        Array::Ptr list = array(v, at);
        for (unsigned i = 0; i < list->size(); ++i)
            readEntity(where, list->get(i), at + "[" + std::to_string(i) + "]");
    }

    void readEntity(SUEntitiesRef entities, const Var& v, const std::string& where)
    {
        Object::Ptr o = object(v, where);
        std::string type = text(o, "type", where);
        if (type == "face") {
            // Each branch checks the keys for its own type, so a field that is valid on another
            // type, such as "hidden" on an edge, is reported.
            keys(o, where,
                 {"type", "outer", "holes", "front", "back", "frontUV", "backUV", "tag", "hidden", "id",
                  "persistentId"});
            FaceSpec spec;
            spec.outer = loop(field(o, "outer", where), where + ".outer");
            if (o->has("holes")) {
                Array::Ptr holes = array(o->get("holes"), where + ".holes");
                for (unsigned k = 0; k < holes->size(); ++k)
                    spec.holes.push_back(loop(holes->get(k), where + ".holes[" + std::to_string(k) + "]"));
            }
            spec.front = materialOf(o, "front", where);
            spec.back = materialOf(o, "back", where);
            spec.front_uv = uv(o, "frontUV", where);
            spec.back_uv = uv(o, "backUV", where);
            spec.layer = tagOf(o, where);
            spec.hidden = flag(o, "hidden", where, false);
            spec.ids = ids(o, where);
            build(where, [&] { return m_model.addFace(entities, spec); });
        } else if (type == "edge") {
            keys(o, where, {"type", "start", "end", "id", "persistentId"});
            SUPoint3D start = point(field(o, "start", where), where + ".start");
            SUPoint3D end = point(field(o, "end", where), where + ".end");
            build(where, [&] { return m_model.addEdge(entities, start, end, ids(o, where)); });
        } else if (type == "instance" || type == "group") {
            bool group = type == "group";
            // Groups own their contents and so may carry "entities" and "attributes". An instance
            // takes these from the definition it places and may not list them itself.
            if (group)
                keys(o, where,
                     {"type", "name", "transform", "position", "material", "tag", "hidden", "id",
                      "persistentId", "definition", "entities", "attributes"});
            else
                keys(o, where,
                     {"type", "name", "transform", "position", "material", "tag", "hidden", "id",
                      "persistentId", "definition"});
            InstanceSpec spec;
            spec.name = text(o, "name", where, std::string());
            spec.transform = placement(o, where);
            spec.material = materialOf(o, "material", where);
            spec.layer = tagOf(o, where);
            spec.hidden = flag(o, "hidden", where, false);
            spec.ids = ids(o, where);
            // "definition" has two meanings: for an instance it is the required name of a listed
            // definition, for a group an optional object that describes the group's own
            // definition. That definition isn't entered in m_definitions, so instances can't name
            // it.
            if (!group) {
                SUComponentDefinitionRef d =
                    lookup(m_definitions, text(o, "definition", where), where, "definition");
                build(where, [&] { return m_model.addInstance(entities, d, spec); });
                return;
            }
            DefinitionSpec definition;
            if (o->has("definition")) {
                std::string at = where + ".definition";
                Object::Ptr d = object(o->get("definition"), at);
                keys(d, at, {"name", "guid", "id", "persistentId"});
                definition = definitionSpec(d, at);
            }
            SUGroupRef g = build(where, [&] { return m_model.addGroup(entities, spec, definition); });
            // Adding the group also gives it a definition, and the contents and attribute
            // dictionaries below go to that definition, not to the group object.
            SUComponentDefinitionRef d = m_model.definitionOf(SUEntityRef{g.ptr});
            attributes(SUEntityRef{d.ptr}, o, where);
            if (o->has("entities"))
                readEntities(m_model.entitiesOf(d), o->get("entities"), where + ".entities");
            // The guid already went to addGroup with the spec. It is set again after the contents
            // are read, so the value from the file is the last one written.
            if (!definition.guid.empty())
                m_model.setGuid(d, definition.guid);
        } else if (type == "image") {
            keys(o, where,
                 {"type", "file", "fileName", "width", "height", "size", "transform", "position", "tag",
                  "hidden", "id", "persistentId", "definition"});
            ImageSpec spec;
            bool sized = false;
            if (o->has("file")) {
                std::string file = text(o, "file", where);
                sized = pixels(beside(file, where), spec.width, spec.height, spec.rgba, where);
                // Unlike a texture, an image keeps the name as written, with its subfolder:
                // "images/a.png" stays "images/a.png" unless "fileName" replaces it.
                spec.file_name = file;
            }
            spec.file_name = text(o, "fileName", where, spec.file_name);
            if (!sized) {
                if (!o->has("width") || !o->has("height"))
                    fail(where, "\"width\" and \"height\" are needed without a PNG file");
                spec.width = count(o, "width", where, 1);
                spec.height = count(o, "height", where, 1);
            }
            spec.transform = placement(o, where);
            // "size" is the wanted extent, so it is divided by the pixel size to get a scale: a
            // 200 by 100 image with "size" [50, 25] is scaled by 0.25 both ways. The pixel size is
            // at least 1 when it comes from count(). The scale is combined with the placement
            // instead of replacing it.
            if (o->has("size")) {
                auto size = numbers(o->get("size"), 2, where + ".size");
                if (size[0] <= 0 || size[1] <= 0)
                    fail(where, "\"size\" must be positive");
                spec.transform = multiply(
                    spec.transform, scaling(size[0] / double(spec.width), size[1] / double(spec.height), 1));
            }
            spec.layer = tagOf(o, where);
            spec.hidden = flag(o, "hidden", where, false);
            spec.ids = ids(o, where);
            if (o->has("definition")) {
                std::string at = where + ".definition";
                Object::Ptr d = object(o->get("definition"), at);
                keys(d, at, {"name", "guid", "id", "persistentId"});
                spec.definition = definitionSpec(d, at);
            }
            build(where, [&] { return m_model.addImage(entities, spec); });
        } else {
            // An unknown type stops the load; skipping it would produce a model that lacks
            // geometry without saying so.
            fail(where, "unknown entity type \"" + type + "\"");
        }
    }

    // Works in two passes over the list, keeping each new ref together with its JSON object in
    // "made".
    void readDefinitions(const Object::Ptr& top)
    {
        if (!top->has("definitions"))
            return;
        Array::Ptr list = array(top->get("definitions"), "definitions");
        // Every definition exists before any contents are read, so that contents may place
        // definitions listed later.
        std::vector<std::pair<SUComponentDefinitionRef, Object::Ptr>> made;
        for (unsigned i = 0; i < list->size(); ++i) {
            std::string where = "definitions[" + std::to_string(i) + "]";
            Object::Ptr o = object(list->get(i), where);
            keys(o, where,
                 {"name", "guid", "alwaysFacesCamera", "id", "persistentId", "entities", "attributes"});
            DefinitionSpec spec = definitionSpec(o, where);
            // The result is dropped on purpose: definitionSpec lets the name be absent, and this
            // call without a fallback makes it required, since instances find definitions by name.
            text(o, "name", where);
            if (m_definitions.count(spec.name))
                fail(where, "a second definition named \"" + spec.name + "\"");
            SUComponentDefinitionRef d = build(where, [&] { return m_model.addDefinition(spec); });
            m_definitions[spec.name] = d;
            attributes(SUEntityRef{d.ptr}, o, where);
            made.push_back({d, o});
        }
        for (size_t i = 0; i < made.size(); ++i) {
            auto& [d, o] = made[i];
            // The index matches the file's list because the first pass adds exactly one entry per
            // item or throws.
            std::string where = "definitions[" + std::to_string(i) + "]";
            if (o->has("entities"))
                readEntities(m_model.entitiesOf(d), o->get("entities"), where + ".entities");
            // Set after the contents, as for groups, so that the file's guid is written last.
            if (o->has("guid"))
                m_model.setGuid(d, text(o, "guid", where));
        }
    }

    // Can only find entities that already exist in the model, so it must run after all of them are
    // read. The key must be present; callers test that with has().
    std::vector<SUEntityRef> byPersistentIds(const Object::Ptr& top, const std::string& key) const
    {
        std::vector<SUEntityRef> out;
        Array::Ptr list = array(top->get(key), key);
        for (unsigned i = 0; i < list->size(); ++i) {
            std::string at = key + "[" + std::to_string(i) + "]";
            double pid = toNumber(list->get(i), at);
            SUEntityRef e = m_model.findEntityByPersistentId(int64_t(pid));
            // The cast cuts a fraction off, so 12.5 would look up entity 12. The floor test
            // rejects it, with the same message as an id that isn't found.
            if (SUIsInvalid(e) || pid != std::floor(pid))
                fail(at, "no entity has the persistent id " + list->get(i).convert<std::string>());
            out.push_back(e);
        }
        return out;
    }

    // The order follows the references: entities name materials, tags and definitions, and the
    // selection and active path name entities. Moving a step ahead of what it refers to would make
    // valid names fail as unknown.
    void readAll(const Object::Ptr& top)
    {
        readMaterials(top);
        readTags(top);
        readDefinitions(top);
        if (top->has("entities"))
            readEntities(m_model.rootEntities(), top->get("entities"), "entities");
        if (top->has("selection")) {
            auto selection = byPersistentIds(top, "selection");
            build("selection", [&] {
                m_model.setSelection(selection);
                return 0;
            });
        }
        if (top->has("activePath")) {
            std::vector<SUComponentInstanceRef> path;
            // The path keeps the file's order. Each ref is rewrapped as an instance by its
            // pointer; problems that setActivePath reports as std::invalid_argument are given the
            // location "activePath".
            for (SUEntityRef e : byPersistentIds(top, "activePath"))
                path.push_back(SUComponentInstanceRef{e.ptr});
            build("activePath", [&] {
                m_model.setActivePath(path);
                return 0;
            });
        }
        if (top->has("editTransform")) {
            auto v = numbers(top->get("editTransform"), 16, "editTransform");
            SUTransformation t{};
            std::copy(v.begin(), v.end(), t.values);
            m_model.setEditTransform(t);
        }
    }

    std::filesystem::path m_file, m_folder;
    // Stays unset until load() has accepted the format and version; the readers all add to it.
    Model m_model;
    // These tables map the names used in the file to refs in m_model, so they have a meaning only
    // for this one load.
    std::map<std::string, SUMaterialRef> m_materials;
    std::map<std::string, SULayerFolderRef> m_folders;
    std::map<std::string, SULayerRef> m_tags;
    std::map<std::string, SUComponentDefinitionRef> m_definitions;
};

} // namespace

// Opening is checked here so that an unreadable path gives its own message and not a JSON error
// for empty input.
Model loadModelFile(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        throw std::runtime_error(file.string() + ": can't open the model file");
    return Loader(file).load(stream);
}

// The path is never opened here and need not exist. It gives the prefix for error messages and the
// folder in which image files are looked up.
Model loadModelBytes(std::string_view bytes, const std::filesystem::path& file)
{
    std::istringstream stream{std::string(bytes)};
    return Loader(file).load(stream);
}

} // namespace su

// The C entry point. Exceptions derived from std::exception become result codes here, so a caller
// sees one code for a missing file, malformed JSON and a bad field alike; the details go only to
// the debug output.
extern "C" SUResult SUModelCreateFromFile(SUModelRef* model, const char* file_path)
{
    SU_ENTER();
    // The input is tested first, so with both pointers null the result is
    // SU_ERROR_NULL_POINTER_INPUT.
    if (!file_path)
        return SU_ERROR_NULL_POINTER_INPUT;
    if (!model)
        return SU_ERROR_NULL_POINTER_OUTPUT;
    // *model is assigned only after the load has succeeded, so on failure the caller's variable
    // keeps its earlier value.
    try {
        *model = su::loadModelFile(file_path).ref();
        return SU_ERROR_NONE;
    } catch (const std::exception& e) {
        os::debugOutput(std::string("SUModelCreateFromFile: ") + e.what() + "\n");
        return SU_ERROR_SERIALIZATION;
    }
}
